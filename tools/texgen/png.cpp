// Minimal PNG writer for looking at the images: one IHDR, one IDAT compressed by zlib with
// every row unfiltered, IEND.
#include <zlib.h>

#include <cstdio>

#include "tools/texgen/texgen.h"

namespace {

// Builds the complete PNG in memory and only then opens the output, so a short buffer or failed
// compression leaves the disk untouched. writePng gathers header and pixel data in separate
// vectors, and putChunk frames each one. putBigEndian32 writes the integers, as PNG stores them
// most significant byte first.
void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

// Length, type, data, CRC-32 over type and data.
void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data)
{
    putBigEndian32(out, std::uint32_t(data.size()));
    // Kept as an offset, not a pointer, because the inserts below may reallocate the vector.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeAt, uInt(4 + data.size()));
    putBigEndian32(out, std::uint32_t(crc));
}

}  // namespace

bool writePng(const std::string& path, const std::vector<std::uint8_t>& bytes, int width,
              int height, int channels)
{
    const std::size_t rowBytes = std::size_t(width) * channels;
    // Surplus bytes are ignored; 256×128 grey needs at least 32768.
    if (bytes.size() < rowBytes * height)
        return false;

    std::vector<std::uint8_t> header;
    putBigEndian32(header, std::uint32_t(width));
    putBigEndian32(header, std::uint32_t(height));
    header.push_back(8);                        // bit depth
    header.push_back(channels == 3 ? 2 : 0);    // colour type: truecolour or greyscale
    header.push_back(0);                        // compression: deflate
    header.push_back(0);                        // filter method
    header.push_back(0);                        // no interlace

    std::vector<std::uint8_t> raw;
    // Each row gains one filter byte: 512×128 grey takes 513 × 128 = 65664 bytes.
    raw.reserve((rowBytes + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        raw.insert(raw.end(), bytes.begin() + y * rowBytes, bytes.begin() + (y + 1) * rowBytes);
    }
    // Worst-case size. compress2 reads packedSize as the capacity and overwrites it with the real
    // length, to which the buffer is then cut.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> file(signature, signature + 8);
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // fclose comes first in the return so that it runs even after a short write; its result counts
    // because buffered data may fail only when flushed.
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written;
}
