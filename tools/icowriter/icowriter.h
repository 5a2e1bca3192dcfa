// Writes Windows icon files (.ico) of 16-colour pictures: the show's icon resource is made from
// the art in platform/icon_art.h at build time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct IconPicture {
    int size = 0;                      // width and height in pixels, at most 255
    std::vector<std::uint8_t> index;   // size × size palette indices (0–15), top row first
    std::vector<bool> transparent;     // size × size, top row first
};

// An .ico file holding the pictures in the order given, each a 4-bit bitmap with the shared
// palette (0xAARRGGBB; alpha is not stored) and its transparency mask.
std::vector<unsigned char> encodeIcon16(const std::vector<IconPicture>& pictures,
                                        const std::array<std::uint32_t, 16>& palette);

// The show's icon: 32×32 (every art pixel doubled) and 16×16, and its 16-entry palette.
std::vector<IconPicture> showIconPictures();
std::array<std::uint32_t, 16> showIconPalette();
