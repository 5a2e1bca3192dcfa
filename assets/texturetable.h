// The show's twenty textures in load order: the global that holds each GL texture name, its
// archive entry, its size and the kind of raw image. One table for the show (loadTextures),
// texgen, the build's asset list, the benches and the tests' support; group A is the first
// seven rows, group B the other thirteen. cmake/Assets.cmake takes the entry names from the
// "NAME.raw" strings of the rows, so keep one row a line.
#pragma once

#include <cstdint>

#include "assets/assets.h"

enum class ImageKind { rgb, grey };

struct TextureRow {
    unsigned* name;         // the texture name's global
    const char* entryName;  // NAME.raw, NAME being the global's name
    std::int32_t width;
    std::int32_t height;
    ImageKind kind;         // rgb: 3 bytes a pixel; grey: 1
};

constexpr int textureCount = 20;
constexpr int textureGroupACount = 7;

inline const TextureRow textureTable[textureCount] = {
    {&env02, "env02.raw", 256, 256, ImageKind::rgb},
    {&flare2, "flare2.raw", 128, 128, ImageKind::rgb},
    {&iao3, "iao3.raw", 256, 256, ImageKind::rgb},
    {&texture2, "texture2.raw", 256, 256, ImageKind::rgb},
    {&texture3, "texture3.raw", 256, 256, ImageKind::rgb},
    {&texture4, "texture4.raw", 256, 256, ImageKind::rgb},
    {&texture5, "texture5.raw", 256, 256, ImageKind::grey},
    {&back, "back.raw", 512, 128, ImageKind::grey},
    {&korviac, "korviac.raw", 512, 128, ImageKind::grey},
    {&gruvo, "gruvo.raw", 512, 128, ImageKind::grey},
    {&dravek, "dravek.raw", 512, 128, ImageKind::grey},
    {&greets, "greets.raw", 512, 512, ImageKind::grey},
    {&mirt, "mirt.raw", 256, 128, ImageKind::grey},
    {&text01, "text01.raw", 256, 128, ImageKind::grey},
    {&text02, "text02.raw", 256, 128, ImageKind::grey},
    {&text03, "text03.raw", 256, 128, ImageKind::grey},
    {&code, "code.raw", 256, 64, ImageKind::grey},
    {&tsavel, "tsavel.raw", 256, 64, ImageKind::grey},
    {&music, "music.raw", 256, 64, ImageKind::grey},
    {&hundo, "hundo.raw", 256, 64, ImageKind::grey},
};

// Bytes of a row's raw image.
inline std::uint32_t textureBytes(const TextureRow& row)
{
    return std::uint32_t(row.width) * std::uint32_t(row.height) * (row.kind == ImageKind::rgb ? 3u : 1u);
}
