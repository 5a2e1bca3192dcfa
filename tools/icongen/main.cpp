// icongen OUT.ico: writes the show's icon (32×32 and 16×16, 16 colours) as a Windows icon file
// for the Windows build's resources.
// icongen --png SIZE OUT.png: the icon as a SIZE × SIZE RGBA picture (SIZE a multiple of 16), for
// the desktop's icon theme: up to 64 pixels every art pixel a SIZE/16 square, from 128 on drawn
// for its size (tools/icowriter/iconpicture.h).
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/icon_art.h"
#include "tools/icowriter/iconpicture.h"
#include "tools/icowriter/icowriter.h"

namespace {

const char* usageText =
    "usage: icongen OUT.ico\n"
    "         writes the show's icon, 32x32 and 16x16 in 16 colours\n"
    "       icongen --png SIZE OUT.png\n"
    "         writes the icon as a SIZE x SIZE RGBA picture (SIZE a multiple of 16, up to 1024)\n";

void putBigEndian32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void putChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    putBigEndian32(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian32(out, std::uint32_t(crc32(0L, out.data() + typeAt, uInt(4 + data.size()))));
}

// The icon at its size (iconPicture), as an 8-bit RGBA PNG (no time or text chunks: the same
// bytes every run).
bool encodePng(int size, std::vector<unsigned char>* png)
{
    const std::vector<std::uint32_t> picture = iconPicture(size);
    std::vector<unsigned char> raw;
    raw.reserve(std::size_t(size) * (size * 4 + 1));
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            const std::uint32_t argb = picture[std::size_t(y) * size + x];
            raw.push_back(static_cast<unsigned char>(argb >> 16));
            raw.push_back(static_cast<unsigned char>(argb >> 8));
            raw.push_back(static_cast<unsigned char>(argb));
            raw.push_back(static_cast<unsigned char>(argb >> 24));
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<unsigned char> header;
    putBigEndian32(header, std::uint32_t(size));
    putBigEndian32(header, std::uint32_t(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png->assign(signature, signature + 8);
    putChunk(*png, "IHDR", header);
    putChunk(*png, "IDAT", packed);
    putChunk(*png, "IEND", {});
    return true;
}

int writeFile(const char* path, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "icongen: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "icongen: writing %s failed\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--png") == 0) {
        char* end = nullptr;
        const long size = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || size < iconArtSize || size > 1024 || size % iconArtSize != 0) {
            std::fprintf(stderr, "icongen: SIZE must be a multiple of 16 from 16 to 1024, not '%s'\n", argv[2]);
            return 2;
        }
        std::vector<unsigned char> png;
        if (!encodePng(int(size), &png)) {
            std::fprintf(stderr, "icongen: the picture could not be compressed\n");
            return 1;
        }
        return writeFile(argv[3], png);
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(usageText, stderr);
        return 2;
    }
    return writeFile(argv[1], encodeIcon16(showIconPictures(), showIconPalette()));
}
