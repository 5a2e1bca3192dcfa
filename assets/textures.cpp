// The twenty textures: raw, headerless RGB or grey images read from the archive and uploaded as
// RGB textures with linear filtering and no mipmaps. Sizes and kinds are fixed by the texture
// table (texturetable.h), not by the entries. Relies on the unpack alignment of 1 set by initGlState.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "assets/texturetable.h"

unsigned env02, flare2, iao3, texture2, texture3, texture4, texture5;
unsigned back, korviac, gruvo, dravek, greets, mirt, text01, text02, text03, code, tsavel, music,
    hundo;

namespace {

// Entries read ahead by readTextureEntries, in the order of the texture table; each is taken by
// the first read of its name.
struct ReadAhead {
    const char* entryName = nullptr;
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    bool found = false;
    std::string problem;  // archiveReadProblem() after a failed read
};
ReadAhead readAhead[textureCount];

// Reads the entry and checks that it holds at least `needed` bytes. A short entry is released
// and treated as missing; either way the failure is reported and null returned.
unsigned char* readImageEntry(const char* entryName, std::size_t needed)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    bool found = false;
    bool taken = false;
    // Why a read failed: asked of the archive at once, or kept from the read ahead.
    std::string problem;
    for (ReadAhead& ahead : readAhead) {
        if (ahead.entryName != nullptr && std::strcmp(ahead.entryName, entryName) == 0) {
            data = ahead.data;
            size = ahead.size;
            found = ahead.found;
            problem = ahead.problem;
            ahead = ReadAhead{};
            taken = true;
            break;
        }
    }
    if (!taken)
        found = readArchiveEntry(&data, &size, entryName, showArchivePath, "") != 0;
    if (!found || data == nullptr) {
        std::free(data);
        reportMissingAsset(entryName, showArchivePath, taken ? problem.c_str() : nullptr);
        return nullptr;
    }
    if (size < needed) {
        std::free(data);
        const std::string why = std::to_string(size) + " bytes where the picture needs " +
                                std::to_string(needed);
        reportMissingAsset(entryName, showArchivePath, why.c_str());
        return nullptr;
    }
    return data;
}

// Binds the name, sets linear filtering and defines the texture from `pixels` (null leaves the
// content undefined, at full size).
void defineRgbTexture(unsigned textureName, std::int32_t width, std::int32_t height,
                      const unsigned char* pixels)
{
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

void uploadRgbTexture(const char* entryName, std::int32_t width, std::int32_t height,
                      unsigned textureName)
{
    const std::size_t needed = std::size_t(width) * std::size_t(height) * 3;
    unsigned char* data = readImageEntry(entryName, needed);
    defineRgbTexture(textureName, width, height, data);
    std::free(data);
}

void uploadGreyTexture(const char* entryName, std::int32_t width, std::int32_t height,
                       unsigned textureName)
{
    const std::size_t pixelCount = std::size_t(width) * std::size_t(height);
    unsigned char* data = readImageEntry(entryName, pixelCount);
    unsigned char* expanded = nullptr;
    if (data != nullptr) {
        // A grey image is an RGB image whose three components are equal.
        expanded = static_cast<unsigned char*>(std::malloc(pixelCount * 3));
        if (expanded != nullptr)
            for (std::size_t i = 0; i < pixelCount; i++)
                expanded[3 * i] = expanded[3 * i + 1] = expanded[3 * i + 2] = data[i];
    }
    defineRgbTexture(textureName, width, height, expanded);
    std::free(data);
    std::free(expanded);
}

void readTextureEntries()
{
    for (int i = 0; i < textureCount; i++) {
        ReadAhead& ahead = readAhead[i];
        std::free(ahead.data);
        ahead = ReadAhead{};
        ahead.entryName = textureTable[i].entryName;
        ahead.found = readArchiveEntry(&ahead.data, &ahead.size, ahead.entryName, showArchivePath, "") != 0;
        if (!ahead.found || ahead.data == nullptr)
            ahead.problem = archiveReadProblem();
    }
}

void dropTextureEntries()
{
    for (ReadAhead& ahead : readAhead) {
        std::free(ahead.data);
        ahead = ReadAhead{};
    }
}

void loadTextures()
{
    unsigned groupA[textureGroupACount];
    unsigned groupB[textureCount - textureGroupACount];
    glGenTextures(textureGroupACount, groupA);
    glGenTextures(textureCount - textureGroupACount, groupB);
    for (int i = 0; i < textureCount; i++)
        *textureTable[i].name = i < textureGroupACount ? groupA[i] : groupB[i - textureGroupACount];

    for (const TextureRow& row : textureTable) {
        if (loadingStopped())
            return;
        if (row.kind == ImageKind::rgb)
            uploadRgbTexture(row.entryName, row.width, row.height, *row.name);
        else
            uploadGreyTexture(row.entryName, row.width, row.height, *row.name);
    }
}
