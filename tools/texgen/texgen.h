// texgen: makes the show's twenty raw images from code. Procedural images come from seeded
// noise and closed formulas; lettering is set with FreeType in the DejaVu fonts. The same
// program always writes the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture being made: values from 0 (black) to 1 (full), rows first row first. Three
// channels (red, green, blue) or one (grey).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> values;

    Image() = default;
    Image(int w, int h, int c) : width(w), height(h), channels(c), values(std::size_t(w) * h * c) {}
    float& at(int x, int y, int c = 0) { return values[(std::size_t(y) * width + x) * channels + c]; }
    float at(int x, int y, int c = 0) const
    {
        return values[(std::size_t(y) * width + x) * channels + c];
    }
};

// One picture as the archive holds it: values clamped, scaled to 0–255 and rounded.
std::vector<std::uint8_t> toBytes(const Image& image);

// --- Noise (noise.cpp) ------------------------------------------------------------------------
// Gradient noise in −1…1 that repeats every `period` lattice cells on both axes.
float periodicNoise(float x, float y, int period, std::uint32_t seed);
// Octaves of periodicNoise over an image-sized square: u, v in 0…1 cover the square once, the
// first octave has `cells` cells across it, every further octave twice as many at `gain` times
// the weight. The sum is scaled back to about −1…1 and repeats at u, v = 1.
float fractalNoise(float u, float v, int cells, int octaves, float gain, std::uint32_t seed);
// A whole number hash used for scattered details (stars, sparkles).
std::uint32_t hashCell(int x, int y, std::uint32_t seed);

float smoothStep(float edge0, float edge1, float x);
float clamp01(float x);

// --- Lettering (lettering.cpp) ----------------------------------------------------------------
// Font files, all from the DejaVu family installed under fontDirectory.
extern const char* fontDirectory;
constexpr const char* sansBold = "DejaVuSans-Bold.ttf";
constexpr const char* sansCondensedBold = "DejaVuSansCondensed-Bold.ttf";
constexpr const char* serifBoldItalic = "DejaVuSerif-BoldItalic.ttf";

// Anti-aliased coverage (0…1) of one line of text at a pixel size, cropped to its ink with
// `pad` empty pixels on every side. `tracking` adds pixels between letters. With `lineBox` the
// top and bottom are the font's line box instead of the ink, so that lines of one size share
// their baseline when centred alike. Stops the program with a message when the font cannot be
// read.
Image renderLine(const char* fontFile, int pixelSize, const std::string& text, int pad = 0,
                 int tracking = 0, bool lineBox = false);
// The largest pixel size (at most `maxSize`) at which the line's ink fits in width × height.
int fitLine(const char* fontFile, const std::string& text, int width, int height, int maxSize,
            int tracking = 0);
// Adds `mask` × `strength` into one channel of `target`, the mask's centre at (cx, cy), values
// kept at or below 1 by taking the larger of the two.
void stampMax(Image& target, const Image& mask, float cx, float cy, float strength);

// Mask operations for glows and outlines.
Image blurred(const Image& mask, int radius);  // three box passes: close to a Gaussian
Image dilated(const Image& mask, int radius);  // grey-level maximum over a disc

// --- The images (patterns.cpp, words.cpp) -----------------------------------------------------
Image makeEnv02();
Image makeFlare2();
Image makeIao3();
Image makeTexture2();
Image makeTexture3();
Image makeTexture4();
Image makeTexture5();
Image makeBack();
Image makeKorviac();
Image makeGruvo();
Image makeDravek();
Image makeGreets();
Image makeMirt();
Image makeText01();
Image makeText02();
Image makeText03();
Image makeCode();
Image makeTsavel();
Image makeMusic();
Image makeHundo();

// --- Previews (png.cpp) -----------------------------------------------------------------------
// A PNG file of the bytes of one image (8-bit grey or RGB). Returns false when writing fails.
bool writePng(const std::string& path, const std::vector<std::uint8_t>& bytes, int width,
              int height, int channels);
