// The show's icon as an RGBA picture of any size, for the desktop's icon theme (icongen --png).
// Up to 64 pixels every pixel of the 16×16 art (platform/icon_art.h) is a square; from 128 on
// the art's ball and rays are drawn again for the size: the ball shaded smoothly through the
// art's own colours, lit from where its highlight is, inside its dark rim, and the rays as
// rounded strokes, every edge smoothed over 4×4 samples a pixel.
#pragma once

#include <cstdint>
#include <vector>

// The smallest size drawn for its size rather than from the art's pixels.
constexpr int iconDrawnSize = 128;

// size × size pixels, top row first, each 0xAARRGGBB (colour not premultiplied). `size` a
// multiple of 16, from 16 to 1024.
std::vector<std::uint32_t> iconPicture(int size);
