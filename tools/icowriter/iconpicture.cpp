// The icon at any size (see iconpicture.h).
#include "tools/icowriter/iconpicture.h"

#include <algorithm>
#include <cmath>

#include "platform/icon_art.h"

namespace {

struct Colour {
    float r, g, b;
};

Colour paletteColour(int index)
{
    const std::uint32_t argb = iconPalette[index];
    return {float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF)};
}

Colour mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The art's geometry, in its pixels (x right, y down; a pixel's centre at +0.5): the ball fills
// columns 3–11 and rows 3–10, its highlight left of its middle, the rays cross at column 7, row 6.
constexpr float ballX = 7.5f, ballY = 7.0f, ballRadius = 4.5f;
constexpr float rimWidth = 0.6f;
constexpr float rayX = 7.5f, rayY = 6.5f, rayHalfWidth = 0.5f;
struct Ray {
    float x0, y0, x1, y1;
};
constexpr Ray rays[] = {
    {rayX, 1.5f, rayX, 2.6f},   {rayX, 11.4f, rayX, 12.5f},  // above and below the ball
    {0.5f, rayY, 1.6f, rayY},   {13.4f, rayY, 14.5f, rayY},  // left and right of it
};

float distanceToSegment(float x, float y, const Ray& ray)
{
    const float dx = ray.x1 - ray.x0, dy = ray.y1 - ray.y0;
    const float t = std::clamp(((x - ray.x0) * dx + (y - ray.y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (ray.x0 + t * dx), y - (ray.y0 + t * dy));
}

// The colour at a point of the art's plane, false where it is transparent.
bool sample(float x, float y, Colour* colour)
{
    const float distance = std::hypot(x - ballX, y - ballY);
    if (distance < ballRadius) {
        // The sphere's normal, lit from the front and a little from the upper left, so that its
        // brightest point sits where the art's highlight is.
        const float nx = (x - ballX) / ballRadius, ny = (y - ballY) / ballRadius;
        const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
        const float lx = -0.3f, ly = -0.05f, lz = 0.95f;
        const float light = std::max(0.0f, (nx * lx + ny * ly + nz * lz) / std::sqrt(lx * lx + ly * ly + lz * lz));
        // Through the art's ramp: shade, mid blue, light blue, highlight.
        const Colour shade = paletteColour(4), mid = paletteColour(3), lightBlue = paletteColour(5),
                     highlight = paletteColour(6);
        Colour lit = light < 0.6f   ? mix(shade, mid, light / 0.6f)
                     : light < 0.85f ? mix(mid, lightBlue, (light - 0.6f) / 0.25f)
                                     : mix(lightBlue, highlight, (light - 0.85f) / 0.15f);
        // The dark rim, blended in over its width.
        const float rim = std::clamp((distance - (ballRadius - rimWidth)) / rimWidth, 0.0f, 1.0f);
        *colour = mix(lit, paletteColour(2), rim);
        return true;
    }
    for (const Ray& ray : rays)
        if (distanceToSegment(x, y, ray) < rayHalfWidth) {
            *colour = paletteColour(1);
            return true;
        }
    return false;
}

}  // namespace

std::vector<std::uint32_t> iconPicture(int size)
{
    std::vector<std::uint32_t> picture(std::size_t(size) * size);
    if (size < iconDrawnSize) {
        const int scale = size / iconArtSize;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                picture[std::size_t(y) * size + x] = iconPalette[iconIndex(x / scale, y / scale)];
        return picture;
    }
    constexpr int samples = 4;
    const float artPerPixel = float(iconArtSize) / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Colour sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    Colour colour;
                    if (sample((x + (sx + 0.5f) / samples) * artPerPixel,
                               (y + (sy + 0.5f) / samples) * artPerPixel, &colour)) {
                        sum = {sum.r + colour.r, sum.g + colour.g, sum.b + colour.b};
                        ++covered;
                    }
                }
            if (covered == 0)
                continue;
            const auto channel = [&](float total) {
                return std::uint32_t(std::lround(total / float(covered)));
            };
            const std::uint32_t alpha = std::uint32_t(std::lround(255.0f * covered / (samples * samples)));
            picture[std::size_t(y) * size + x] =
                alpha << 24 | channel(sum.r) << 16 | channel(sum.g) << 8 | channel(sum.b);
        }
    return picture;
}
