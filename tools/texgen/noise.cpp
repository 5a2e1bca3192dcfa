// Seeded, repeating gradient noise for the procedural images. Integer hashing only, so the same
// seed gives the same picture on every build.
#include <cmath>

#include "tools/texgen/texgen.h"

// Builds repeating noise in layers: a hash of the lattice point and seed picks a gradient,
// periodicNoise blends the four gradients around a point, and fractalNoise sums octaves of that.
// Nothing is stored between calls, so a value depends on the arguments alone. Lattice points wrap
// at the period before they are hashed, which makes opposite edges meet.
std::uint32_t hashCell(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B1u;
    h ^= std::uint32_t(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= std::uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float smoothStep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

namespace {

// One of sixteen unit gradients, picked by the hash of a lattice point.
float gradientDot(int ix, int iy, int period, std::uint32_t seed, float dx, float dy)
{
    ix %= period;
    iy %= period;
    // % keeps the sign in C++, so with period 4 a point at -1 stays -1 and becomes 3 here.
    if (ix < 0)
        ix += period;
    if (iy < 0)
        iy += period;
    static const float directions[16][2] = {
        {1.0f, 0.0f},        {0.9239f, 0.3827f},   {0.7071f, 0.7071f},   {0.3827f, 0.9239f},
        {0.0f, 1.0f},        {-0.3827f, 0.9239f},  {-0.7071f, 0.7071f},  {-0.9239f, 0.3827f},
        {-1.0f, 0.0f},       {-0.9239f, -0.3827f}, {-0.7071f, -0.7071f}, {-0.3827f, -0.9239f},
        {0.0f, -1.0f},       {0.3827f, -0.9239f},  {0.7071f, -0.7071f},  {0.9239f, -0.3827f}};
    // The top four bits of the hash give an index from 0 to 15.
    const float* g = directions[hashCell(ix, iy, seed) >> 28];
    return g[0] * dx + g[1] * dy;
}

// Slope and curvature are zero at 0 and 1, so no creases show along the lattice lines.
float fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

}  // namespace

float periodicNoise(float x, float y, int period, std::uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = int(fx);
    const int iy = int(fy);
    const float dx = x - fx;
    const float dy = y - fy;
    const float n00 = gradientDot(ix, iy, period, seed, dx, dy);
    const float n10 = gradientDot(ix + 1, iy, period, seed, dx - 1.0f, dy);
    const float n01 = gradientDot(ix, iy + 1, period, seed, dx, dy - 1.0f);
    const float n11 = gradientDot(ix + 1, iy + 1, period, seed, dx - 1.0f, dy - 1.0f);
    const float u = fade(dx);
    const float v = fade(dy);
    const float top = n00 + (n10 - n00) * u;
    const float bottom = n01 + (n11 - n01) * u;
    // Gradient noise in 2D stays within about ±0.71; scale it to about ±1.
    return (top + (bottom - top) * v) * 1.41f;
}

// One tile spans 0 to 1 in u and v. `octaves` must be at least 1, or the final division is 0 by 0.
float fractalNoise(float u, float v, int cells, int octaves, float gain, std::uint32_t seed)
{
    float sum = 0.0f;
    float weight = 1.0f;
    float total = 0.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += weight * periodicNoise(u * cells, v * cells, cells, seed + 101u * octave);
        total += weight;
        weight *= gain;
        // Doubling the frequency and the period together keeps each octave repeating over the same
        // tile: 4 cells, then 8, then 16.
        cells *= 2;
    }
    return sum / total;
}
