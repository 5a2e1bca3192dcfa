// The procedural images: swirl clouds, the fine pattern of the quad stacks, the ball skins, the
// glowing cube frame, and the three images that are loaded but not drawn (an environment map,
// a lens flare, a backdrop). The scenes add most of them onto black at low alphas, many layers
// deep, so they are dark in the main and bright in their features.
#include <algorithm>
#include <cmath>

#include "tools/texgen/texgen.h"

namespace {

constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.2831853f;

struct Colour {
    float r, g, b;
};

Colour operator*(Colour c, float k)
{
    return {c.r * k, c.g * k, c.b * k};
}
Colour operator+(Colour a, Colour b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour mix(Colour a, Colour b, float t)
{
    return a * (1.0f - t) + b * t;
}

void put(Image& image, int x, int y, Colour c)
{
    image.at(x, y, 0) = c.r;
    image.at(x, y, 1) = c.g;
    image.at(x, y, 2) = c.b;
}

// A smooth cycle of saturated colours for t in 0…1 (and beyond: it repeats).
Colour rainbow(float t)
{
    return {0.5f + 0.5f * std::cos(twoPi * (t + 0.0f)), 0.5f + 0.5f * std::cos(twoPi * (t - 0.33f)),
            0.5f + 0.5f * std::cos(twoPi * (t - 0.67f))};
}

// Pixel centre as a fraction of the image.
float centreU(int x, int width)
{
    return (float(x) + 0.5f) / float(width);
}

// 1 in the middle, falling smoothly to 0 over the outer `border` of the image on each side:
// the swirl quads then show no hard edge.
float edgeFade(float u, float v, float border)
{
    return smoothStep(0.0f, border, u) * smoothStep(1.0f, 1.0f - border, u) *
           smoothStep(0.0f, border, v) * smoothStep(1.0f, 1.0f - border, v);
}

// A bright ridge along every multiple of `period` (in the units of x): 1 on the ridge.
float ridge(float x, float period, float sharpness)
{
    return std::pow(0.5f + 0.5f * std::cos(twoPi * x / period), sharpness);
}

}  // namespace

Image makeTexture3()
{
    // Soft coloured clouds: gently warped noise for the density, a slower noise for the hue, so
    // the colours drift through violet, blue, teal, gold and pink across the image, with bright
    // cores where the clouds are thickest and dark sky between them.
    Image image(256, 256, 3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float u = centreU(x, 256);
            const float v = centreU(y, 256);
            const float wu = u + 0.06f * fractalNoise(u, v, 2, 2, 0.5f, 31);
            const float wv = v + 0.06f * fractalNoise(u, v, 2, 2, 0.5f, 37);
            const float density = fractalNoise(wu, wv, 3, 4, 0.45f, 3);
            const float cloud = smoothStep(-0.3f, 0.5f, density);
            const float hue = 0.6f + 1.3f * fractalNoise(u, v, 2, 2, 0.5f, 41) + 0.3f * u;
            Colour c = rainbow(hue) * 0.75f + Colour{0.15f, 0.1f, 0.25f};
            c = c * (std::pow(cloud, 1.6f) * 0.75f);
            c = c + Colour{1.0f, 0.9f, 1.0f} * (0.3f * smoothStep(0.3f, 0.6f, density));
            put(image, x, y, c * edgeFade(u, v, 0.1f));
        }
    }
    return image;
}

Image makeIao3()
{
    // Two sets of thin concentric rings around nearby centres, cyan and magenta, beating against
    // each other, under a faint fan of spokes. Layered and turned in the quad stacks they make
    // shifting moiré.
    Image image(256, 256, 3);
    const Colour cyan{0.35f, 0.9f, 1.0f};
    const Colour magenta{1.0f, 0.35f, 0.85f};
    const Colour gold{1.0f, 0.85f, 0.4f};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            const float r1 = std::hypot(px - 128.0f, py - 128.0f);
            const float r2 = std::hypot(px - 150.0f, py - 112.0f);
            const float angle = std::atan2(py - 128.0f, px - 128.0f);
            const float rings1 = ridge(r1, 6.0f, 24.0f);
            const float rings2 = ridge(r2, 6.5f, 24.0f);
            const float spokes = ridge(angle * 128.0f / pi, 8.0f, 24.0f) * smoothStep(12.0f, 60.0f, r1);
            const float disc = smoothStep(128.0f, 100.0f, r1);
            Colour c = cyan * rings1 + magenta * rings2 + gold * (0.45f * spokes);
            put(image, x, y, c * disc);
        }
    }
    return image;
}

Image makeTexture4()
{
    // The ball skin: rainbow columns around the ball (eight across, repeating seamlessly) cut
    // into a checker of bright and dim cells by four bands from pole to pole, thin white seams
    // between the cells and a bright dot in each bright one, so the tumbling shows.
    Image image(256, 256, 3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float u = centreU(x, 256);
            const float v = centreU(y, 256);
            const int column = x / 32;
            const int band = y / 64;
            const bool bright = (column + band) % 2 == 0;
            const float cellU = (float(x % 32) + 0.5f) / 32.0f;
            const float cellV = (float(y % 64) + 0.5f) / 64.0f;
            const float plasma = 0.5f + 0.5f * std::sin(twoPi * (2.0f * u) + 3.0f * std::sin(twoPi * v));
            Colour c = rainbow(float(column) / 8.0f + 0.08f * plasma + 0.1f * band);
            c = c * (bright ? 1.0f : 0.35f) + Colour{0.12f, 0.12f, 0.12f} * (bright ? 1.0f : 0.0f);
            const float grain = 0.85f + 0.15f * fractalNoise(u, v, 8, 3, 0.5f, 4);
            c = c * grain;
            const float seamU = std::min(cellU, 1.0f - cellU) * 32.0f;
            const float seamV = std::min(cellV, 1.0f - cellV) * 64.0f;
            const float seam = smoothStep(2.0f, 0.5f, std::min(seamU, seamV));
            c = mix(c, Colour{1.0f, 1.0f, 1.0f}, 0.85f * seam);
            if (bright) {
                const float d = std::hypot((cellU - 0.5f) * 32.0f, (cellV - 0.5f) * 64.0f);
                c = mix(c, Colour{1.0f, 1.0f, 0.95f}, smoothStep(6.0f, 3.5f, d));
            }
            put(image, x, y, c);
        }
    }
    return image;
}

Image makeTexture5()
{
    // Grey marble: bands that wind across the image, bent by noise, with dark veins where the
    // band function crosses zero. Repeats left to right so the ball shows no seam.
    Image image(256, 256, 1);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float u = centreU(x, 256);
            const float v = centreU(y, 256);
            const float turbulence = fractalNoise(u, v, 4, 5, 0.55f, 5);
            const float wave = std::sin(twoPi * (4.0f * u + 1.0f * v) + 4.5f * turbulence);
            const float vein = std::pow(std::fabs(wave), 0.3f);
            const float cloud = 0.5f + 0.5f * fractalNoise(u, v, 8, 4, 0.5f, 55);
            image.at(x, y) = 0.12f + 0.8f * vein * (0.75f + 0.25f * cloud);
        }
    }
    return image;
}

Image makeTexture2()
{
    // A glowing frame a little inside the edges, a faint four-by-four grid inside it, and
    // brighter corner marks; black between the lines, so nine nested cubes add up to a lattice
    // of light and not a fog.
    Image image(256, 256, 3);
    const Colour frameColour{0.55f, 0.85f, 1.0f};
    const Colour gridColour{0.35f, 0.45f, 1.0f};
    const Colour cornerColour{1.0f, 0.95f, 0.8f};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            const float edge = std::fmin(std::fmin(px, 256.0f - px), std::fmin(py, 256.0f - py));
            const float frameDistance = std::fabs(edge - 7.0f);
            const float frame = std::exp(-frameDistance * frameDistance / 3.0f);
            const float halo = std::exp(-std::fabs(edge - 7.0f) / 14.0f) * 0.4f;
            const float gx = std::fabs(std::fmod(px, 64.0f) - 32.0f);  // 32 on a grid line
            const float gy = std::fabs(std::fmod(py, 64.0f) - 32.0f);
            const float lineX = std::exp(-(32.0f - gx) * (32.0f - gx) / 1.5f);
            const float lineY = std::exp(-(32.0f - gy) * (32.0f - gy) / 1.5f);
            const float grid = std::fmax(lineX, lineY) * smoothStep(10.0f, 20.0f, edge) * 0.45f;
            const float cx = std::fmin(px, 256.0f - px);
            const float cy = std::fmin(py, 256.0f - py);
            const float corner = smoothStep(44.0f, 28.0f, std::fmax(cx, cy)) * frame;
            Colour c = frameColour * (frame + halo) + gridColour * grid + cornerColour * corner;
            put(image, x, y, c);
        }
    }
    return image;
}

Image makeEnv02()
{
    // A sphere environment map: the whole surroundings as a mirrored ball shows them. Blue sky
    // with clouds above a pale horizon, dark brown ground below, a low sun; black outside the
    // ball.
    Image image(256, 256, 3);
    const float sunX = 0.45f, sunY = 0.35f, sunZ = 0.82f;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float nx = (float(x) + 0.5f) / 128.0f - 1.0f;
            const float ny = 1.0f - (float(y) + 0.5f) / 128.0f;
            const float r2 = nx * nx + ny * ny;
            const float inside = smoothStep(1.0f, 0.985f, std::sqrt(r2));
            if (inside <= 0.0f)
                continue;
            const float nz = std::sqrt(std::fmax(0.0f, 1.0f - r2));
            // The view direction (0, 0, −1) mirrored in the ball's normal.
            const float rx = 2.0f * nz * nx;
            const float ry = 2.0f * nz * ny;
            const float rz = 2.0f * nz * nz - 1.0f;
            const float azimuth = std::atan2(rx, rz) / twoPi + 0.5f;
            Colour c;
            if (ry >= 0.0f) {
                const Colour horizon{0.85f, 0.78f, 0.7f};
                const Colour zenith{0.12f, 0.28f, 0.7f};
                c = mix(horizon, zenith, std::pow(ry, 0.45f));
                // Clouds on a flat sky overhead, seen towards the horizon.
                const float lift = 1.0f / (ry + 0.15f);
                const float clouds = smoothStep(
                    0.05f, 0.4f, fractalNoise(0.5f + 0.1f * rx * lift, 0.5f + 0.1f * rz * lift, 4, 4, 0.55f, 61));
                c = mix(c, Colour{0.95f, 0.95f, 0.97f}, clouds * 0.7f * std::sqrt(ry));
            } else {
                const Colour near{0.3f, 0.24f, 0.18f};
                const Colour far{0.1f, 0.08f, 0.06f};
                c = mix(near, far, std::pow(-ry, 0.6f));
                c = c * (0.8f + 0.35f * fractalNoise(azimuth, -ry * 0.5f, 16, 3, 0.5f, 67));
            }
            const float towardsSun = std::fmax(0.0f, rx * sunX + ry * sunY + rz * sunZ);
            c = c + Colour{1.0f, 0.9f, 0.7f} * (std::pow(towardsSun, 400.0f) * 2.0f +
                                                  std::pow(towardsSun, 12.0f) * 0.35f);
            put(image, x, y, c * inside);
        }
    }
    return image;
}

Image makeFlare2()
{
    // A lens flare: a white-hot core, a warm glow, six thin streaks, a faint blue ring; black at
    // the border.
    Image image(128, 128, 3);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const float dx = (float(x) + 0.5f - 64.0f) / 64.0f;
            const float dy = (float(y) + 0.5f - 64.0f) / 64.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dy, dx);
            const float core = std::exp(-r * r * 90.0f);
            const float glow = std::exp(-r * 5.0f) * 0.7f;
            const float streaks = std::pow(std::fabs(std::cos(3.0f * angle + 0.3f)), 80.0f) *
                                  std::exp(-r * 2.5f) * 0.7f;
            const float flat = std::exp(-std::fabs(dy) * 60.0f) * std::exp(-std::fabs(dx) * 1.5f) * 0.5f;
            const float ring = std::exp(-(r - 0.7f) * (r - 0.7f) / 0.0012f) * 0.3f;
            Colour c = Colour{1.0f, 1.0f, 1.0f} * core + Colour{1.0f, 0.68f, 0.32f} * glow +
                       Colour{1.0f, 0.9f, 0.75f} * (streaks + flat) + Colour{0.4f, 0.65f, 1.0f} * ring;
            put(image, x, y, c * smoothStep(1.0f, 0.82f, r));
        }
    }
    return image;
}

Image makeBack()
{
    // A night backdrop: a dim band of haze low across the picture, faint clouds, scattered stars
    // above.
    Image image(512, 128, 1);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 512; ++x) {
            const float u = centreU(x, 512);
            const float v = centreU(y, 128) * 0.25f;  // keeps the noise round on a 4:1 image
            const float haze = std::exp(-std::pow((float(y) - 92.0f) / 26.0f, 2.0f));
            const float clouds = smoothStep(-0.1f, 0.5f, fractalNoise(u, v, 8, 5, 0.55f, 8));
            float value = 0.03f + 0.3f * haze * (0.4f + 0.6f * clouds) + 0.12f * clouds;
            const std::uint32_t h = hashCell(x, y, 88);
            if ((h & 0x3FF) < 3)  // about three stars in a thousand pixels
                value += (0.4f + 0.6f * float((h >> 10) & 0xFF) / 255.0f) * (1.0f - haze);
            image.at(x, y) = value;
        }
    }
    return image;
}
