// The program's icon: a ball with four rays, 16 colours. The SDL backend sets it as the window
// icon; the Windows build turns it into the executable's icon resource (tools/icongen).
// Each character of the art picks a palette entry; the 32×32 icon doubles every pixel of the
// 16×16 one.
#pragma once

#include <cstdint>

constexpr int iconArtSize = 16;

inline constexpr const char* iconArt[iconArtSize] = {
    "................",
    ".......a........",
    ".......a........",
    ".....bbbbb......",
    "....bccccdb.....",
    "...bcceeecdb....",
    "aa.bceffecdb.aa.",
    "...bcefffedb....",
    "...bceeeeddb....",
    "....bcdddddb....",
    ".....bbbbbb.....",
    ".......a........",
    ".......a........",
    "................",
    "................",
    "................",
};

// 0xAARRGGBB; entry 0 is the transparent '.'.
constexpr int iconPaletteSize = 7;
inline constexpr std::uint32_t iconPalette[iconPaletteSize] = {
    0x00000000u,  // . transparent
    0xFF3060FFu,  // a ray
    0xFF202080u,  // b rim
    0xFF4040C0u,  // c
    0xFF303090u,  // d shade
    0xFF8080FFu,  // e
    0xFFE0E0FFu,  // f highlight
};

// Palette index of pixel (x, y) of the 16×16 art, 0 for transparent.
inline int iconIndex(int x, int y)
{
    const char c = iconArt[y][x];
    return c == '.' ? 0 : c - 'a' + 1;
}
