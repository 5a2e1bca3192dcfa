// F2: the 640×480 picture as raw RGB rows, bottom row first, in "screen%02d.raw". A file that
// is already there is never overwritten: the picture takes the next number that is free, so
// the pictures of an earlier run stay. A picture drawn larger (show --sharp) goes into the raw
// file averaged down to 640×480, and whole into "screen%02d.png" of the same number.
#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/archive_internal.h"
#include "render/render.h"
#include "shell/shell.h"

namespace {
const int shotWidth = 640;
const int shotHeight = 480;
const std::size_t shotBytes = std::size_t(shotWidth) * shotHeight * 3;
// Numbers tried past the counter before giving up on a folder full of pictures.
const int maxNumbersTried = 100000;

std::string shotPath(const char* fileName)
{
    return screenshotFolder.empty() ? fileName : screenshotFolder + "/" + fileName;
}

const char* shotFolderText()
{
    return screenshotFolder.empty() ? "the working folder" : screenshotFolder.c_str();
}

void put32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

void putChunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, std::uint32_t(data.size()));
    const std::string typed = type + data;
    out += typed;
    const auto* bytes = reinterpret_cast<const unsigned char*>(typed.data());
    put32(out, ~archive::crc32Update(0xFFFFFFFFu, bytes, typed.size()));
}

// An RGB picture (rows bottom-up, as the GL reads them) as a PNG file's bytes. The rows go into
// stored deflate blocks: no compression, which a screenshot does without.
std::string pngBytes(const unsigned char* rgb, int width, int height)
{
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::string raw;
    raw.reserve((rowBytes + 1) * std::size_t(height));
    for (int y = height - 1; y >= 0; --y) {
        raw += '\0';  // filter: none
        raw.append(reinterpret_cast<const char*>(rgb) + rowBytes * std::size_t(y), rowBytes);
    }
    std::string zlib = "\x78\x01";
    const std::size_t blockMost = 65535;
    for (std::size_t at = 0; at < raw.size() || at == 0; at += blockMost) {
        const std::size_t length = std::min(blockMost, raw.size() - at);
        zlib += char(at + length >= raw.size() ? 1 : 0);
        zlib += char(length & 0xFF);
        zlib += char(length >> 8);
        zlib += char(~length & 0xFF);
        zlib += char((~length >> 8) & 0xFF);
        zlib.append(raw, at, length);
        if (at + length >= raw.size())
            break;
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, (b << 16) | a);

    std::string header;
    put32(header, std::uint32_t(width));
    put32(header, std::uint32_t(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
    std::string file("\x89PNG\r\n\x1A\n", 8);
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", zlib);
    putChunk(file, "IEND", "");
    return file;
}

// Writes `bytes` to the new file and closes it; on failure removes it and says why.
bool writeShot(std::FILE* file, const std::string& path, const char* fileName,
               const unsigned char* bytes, std::size_t size)
{
    errno = 0;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written && error == 0)
        error = EIO;
    if (written) {
        std::printf("show: saved %s\n", path.c_str());
        std::fflush(stdout);
    } else {
        // A half-written picture is worse than none.
        std::remove(path.c_str());
        std::fprintf(stderr, "show: could not write %s in %s: %s\n", fileName, shotFolderText(),
                     std::strerror(error));
    }
    return written;
}

}  // namespace

void saveScreenshot()
{
    // The design's picture is read as it stands; a larger one whole, then averaged down.
    const bool larger = displayWidth != shotWidth || displayHeight != shotHeight;
    const std::size_t pictureBytes =
        larger ? std::size_t(displayWidth) * std::size_t(displayHeight) * 3 : shotBytes;
    // Zeroed: with no GL context current glReadPixels writes nothing, and the file must not
    // then carry whatever the memory held.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(pictureBytes, 1));
    unsigned char* shot = larger ? static_cast<unsigned char*>(std::malloc(shotBytes)) : pixels;
    if (pixels == nullptr || shot == nullptr) {
        std::free(pixels);
        if (larger)
            std::free(shot);
        return;
    }
    if (larger) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, displayWidth, displayHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        averagePicture(pixels, displayWidth, displayHeight, 3, shot, shotWidth, shotHeight);
    } else {
        glReadPixels(0, 0, shotWidth, shotHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }

    // The files are made by this call or not at all, so a picture already there stays.
    char fileName[32];
    char pngName[32];
    std::FILE* file = nullptr;
    std::FILE* png = nullptr;
    for (int tried = 0; tried < maxNumbersTried; ++tried) {
        std::snprintf(fileName, sizeof fileName, "screen%02d.raw", screenshotCounter);
        std::snprintf(pngName, sizeof pngName, "screen%02d.png", screenshotCounter);
        file = createNewFile(shotPath(fileName).c_str());
        if (file != nullptr && larger) {
            png = createNewFile(shotPath(pngName).c_str());
            if (png == nullptr) {
                const int error = errno;
                std::fclose(file);
                std::remove(shotPath(fileName).c_str());
                file = nullptr;
                errno = error;
                if (error != EEXIST)
                    std::snprintf(fileName, sizeof fileName, "%s", pngName);
            }
        }
        if (file != nullptr || errno != EEXIST)
            break;
        screenshotCounter += 1;
    }
    const std::string path = shotPath(fileName);
    if (file == nullptr) {
        std::fprintf(stderr, "show: could not create %s in %s: %s\n", fileName, shotFolderText(),
                     std::strerror(errno));
    } else {
        writeShot(file, path, fileName, shot, shotBytes);
        if (png != nullptr) {
            const std::string bytes = pngBytes(pixels, displayWidth, displayHeight);
            writeShot(png, shotPath(pngName), pngName,
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        }
    }
    if (larger)
        std::free(shot);
    std::free(pixels);
}
