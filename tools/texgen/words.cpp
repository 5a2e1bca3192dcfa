// The word images: three logos, "mirt", three lines about the show, the greetings and the four
// credits. Light lettering on black: the scenes add them onto the picture at low alphas, many
// copies at once, so black must stay black and the glow around letters stays faint.
#include <algorithm>
#include <cmath>

#include "tools/texgen/texgen.h"

namespace {

// Letters with a soft halo: the halo is the blurred letters at `glow` strength, the letters on
// top of it at `fill`.
void stampGlowing(Image& target, const Image& letters, float cx, float cy, float fill, float glow,
                  int glowRadius)
{
    stampMax(target, blurred(letters, glowRadius), cx, cy, glow);
    stampMax(target, letters, cx, cy, fill);
}

// Ink of a line fitted into a box, padded for a glow of `glowRadius`.
Image fittedLine(const char* font, const std::string& text, int boxWidth, int boxHeight,
                 int maxSize, int glowRadius, int tracking = 0)
{
    const int size = fitLine(font, text, boxWidth, boxHeight, maxSize, tracking);
    return renderLine(font, size, text, 3 * glowRadius, tracking);
}

// A short word centred in its image, by its line box so that words of one size share a
// baseline.
Image centredWord(int width, int height, const char* font, int size, const std::string& text,
                  float fill, int glowRadius)
{
    Image image(width, height, 1);
    const Image letters = renderLine(font, size, text, 3 * glowRadius, 0, true);
    stampGlowing(image, letters, width * 0.5f, height * 0.5f, fill, 0.45f, glowRadius);
    return image;
}

// Two short rows centred one above the other, for the lines shown in the lower right corner.
Image twoRows(const std::string& first, const std::string& second)
{
    const int width = 256, height = 128;
    Image image(width, height, 1);
    // The overlay is drawn up to 9 pixels beyond the right and bottom screen edges, so the rows
    // keep clear of those edges.
    const int boxWidth = 200;
    const int size = std::min(fitLine(sansBold, first, boxWidth, 40, 34),
                              fitLine(sansBold, second, boxWidth, 40, 34));
    const Image top = renderLine(sansBold, size, first, 9, 0, true);
    const Image bottom = renderLine(sansBold, size, second, 9, 0, true);
    stampGlowing(image, top, 122.0f, 40.0f, 1.0f, 0.35f, 3);
    stampGlowing(image, bottom, 122.0f, 82.0f, 1.0f, 0.35f, 3);
    return image;
}

// Letters filled top to bottom from `topLevel` to `bottomLevel`, at most full brightness.
void shadeVertically(Image& letters, float topLevel, float bottomLevel)
{
    for (int y = 0; y < letters.height; ++y) {
        const float t = float(y) / float(std::max(1, letters.height - 1));
        const float level = topLevel + (bottomLevel - topLevel) * t;
        for (int x = 0; x < letters.width; ++x)
            letters.at(x, y) = std::min(1.0f, letters.at(x, y) * level);
    }
}

// One size for the four credits, so that they match as they follow each other.
constexpr int creditSize = 46;

}  // namespace

Image makeDravek()
{
    // Wide bold letters, lit from above, in a soft halo, between two thin rules.
    Image image(512, 128, 1);
    Image letters = fittedLine(sansBold, "dravek", 400, 84, 200, 6, 6);
    shadeVertically(letters, 1.3f, 0.6f);
    stampGlowing(image, letters, 256.0f, 62.0f, 1.0f, 0.5f, 6);
    for (int x = 24; x < 488; ++x) {
        const float taper = smoothStep(24.0f, 120.0f, float(x)) * smoothStep(488.0f, 392.0f, float(x));
        for (int y : {12, 113})
            image.at(x, y) = std::max(image.at(x, y), 0.55f * taper);
    }
    return image;
}

Image makeGruvo()
{
    // Heavy italic serif letters cut by dark scan lines, with a halo.
    Image image(512, 128, 1);
    Image letters = fittedLine(serifBoldItalic, "gruvo", 420, 100, 200, 7, 2);
    for (int y = 0; y < letters.height; ++y) {
        if (y % 4 == 3)
            for (int x = 0; x < letters.width; ++x)
                letters.at(x, y) *= 0.45f;
    }
    stampGlowing(image, letters, 256.0f, 64.0f, 1.0f, 0.5f, 7);
    return image;
}

Image makeKorviac()
{
    // Capitals drawn as bright outlines around a dim fill, spaced out like a nameplate.
    Image image(512, 128, 1);
    const Image letters = fittedLine(sansBold, "KORVIAC", 460, 80, 200, 5, 10);
    const Image outer = dilated(letters, 3);
    Image plate(letters.width, letters.height, 1);
    for (std::size_t i = 0; i < plate.values.size(); ++i)
        plate.values[i] = std::max(outer.values[i] - letters.values[i], letters.values[i] * 0.38f);
    stampMax(image, blurred(outer, 5), 256.0f, 64.0f, 0.4f);
    stampMax(image, plate, 256.0f, 64.0f, 1.0f);
    return image;
}

Image makeMirt()
{
    return centredWord(256, 128, sansBold, 94, "mirt", 1.0f, 6);
}

Image makeText01()
{
    return twoRows("five scenes,", "one tune");
}

Image makeText02()
{
    return twoRows("balls, rays", "and cubes");
}

Image makeText03()
{
    return twoRows("all in step", "with the beat");
}

Image makeGreets()
{
    // A title and sixteen names in two columns. The zoom draws the image 512×512 from the top of
    // a 480-line screen, so everything stays above line 450.
    static const char* const names[] = {
        "Zantrovia",  "Miskatel",  "Orbuklan",  "Vexholm",   "Pelloran",  "Drumkvist",
        "Yarrowick",  "Nebbeline", "Sorvatek",  "Quillomat", "Harnapex",  "Kelvadoo",
        "Tumbrella",  "Fjorvix",   "Gloamwerk", "Ixtabello",
    };
    Image image(512, 512, 1);
    const Image title = fittedLine(serifBoldItalic, "greetings to", 400, 60, 52, 6);
    stampGlowing(image, title, 256.0f, 58.0f, 1.0f, 0.5f, 6);
    for (int x = 96; x < 416; ++x) {
        const float taper = smoothStep(96.0f, 200.0f, float(x)) * smoothStep(416.0f, 312.0f, float(x));
        image.at(x, 100) = std::max(image.at(x, 100), 0.6f * taper);
    }
    int size = 40;
    for (const char* name : names)
        size = std::min(size, fitLine(sansCondensedBold, name, 210, 40, 40));
    const int rows = 8;
    for (int i = 0; i < 2 * rows; ++i) {
        const Image letters = renderLine(sansCondensedBold, size, names[i], 9, 0, true);
        const float cx = i % 2 == 0 ? 140.0f : 372.0f;
        const float cy = 140.0f + 42.0f * float(i / 2);
        stampGlowing(image, letters, cx, cy, 0.95f, 0.3f, 3);
    }
    return image;
}

Image makeCode()
{
    return centredWord(256, 64, sansBold, creditSize, "code", 1.0f, 4);
}

Image makeTsavel()
{
    return centredWord(256, 64, sansBold, creditSize, "tsavel", 1.0f, 4);
}

Image makeMusic()
{
    return centredWord(256, 64, sansBold, creditSize, "music", 1.0f, 4);
}

Image makeHundo()
{
    return centredWord(256, 64, sansBold, creditSize, "hundo", 1.0f, 4);
}
