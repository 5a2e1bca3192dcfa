// Rendering helpers: the fixed GL state the whole show runs under, the perspective and overlay
// projections, and textured rectangles given in a 640×480 design space (origin top left, y down).
#pragma once

#include <cstdint>

// The picture the scenes draw, in pixels: 640 × 480 unless the program gives another 4:3 size
// before the GL state is set. Read by the projections and the overlay mapping.
extern std::int32_t displayWidth;
extern std::int32_t displayHeight;
// Pixels of the picture per pixel of the 640×480 design, displayHeight / 480: what is given in
// pixels at 480 rows (the line width, a margin) is multiplied by it.
double pixelScale();

// The largest 4:3 picture, both sides even, that fits a frame of frameWidth × frameHeight
// pixels; the frame shows it centred with black at the sides (or above and below).
struct PictureFit {
    int width, height;  // the picture
    int x, y;           // its top left corner in the frame
};
PictureFit fitPicture(int frameWidth, int frameHeight);
// Averages a picture of fromWidth × fromHeight pixels of `channels` bytes down (or up) to
// toWidth × toHeight: each pixel of the result is the mean of the area it covers, every part of
// a source pixel weighted by how much of it lies there; rounded to nearest. Rows may run either
// way; they keep their order.
void averagePicture(const unsigned char* from, int fromWidth, int fromHeight, int channels,
                    unsigned char* to, int toWidth, int toHeight);

void initGlState();
void setPerspective(float fovDegrees);
// Overlay projection: 0..displayWidth across, 0..displayHeight down; clears depth only.
void beginOverlay();
void drawOverlayQuad(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     unsigned texture);
// Turns the rectangle about its centre; the rotation stays on the modelview matrix.
void drawRotatedOverlayQuad(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                            unsigned texture, float angleDegrees);
// Maps one design coordinate to the display (exposed for tests). `vertical` picks the axis.
std::int32_t mapDesignCoordinate(std::int32_t value, bool vertical);

// The gentle picture (render/gentle.cpp): the frame drawn is mixed with the picture shown before
// it, `keep` (0 to 1) of that over the new one, and the result kept for the next frame. The
// first frame after forgetDampedFrame (or a change of the viewport) is left as drawn.
void dampFrame(float keep);
void forgetDampedFrame();
