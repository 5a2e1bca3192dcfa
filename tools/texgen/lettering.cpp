// Lettering: lines of text set by FreeType into coverage masks, and the mask operations the
// word images build their glows and outlines from.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tools/texgen/texgen.h"

// Turns a line of text into a one-channel coverage mask, and blurs, thickens or stamps such masks.
// renderLine and fitLine both fetch a cached face, decode the text and run setLine, which measures
// the ink and, when given a canvas, draws it too. The faces are shared and carry their current
// pixel size, so setLine sets the size on each call. blurred and dilated return a mask of the
// input's size, so the room for a glow or outline has to come from renderLine's `pad`.
const char* fontDirectory = "/usr/share/fonts/truetype/dejavu/";

namespace {

FT_Library library = nullptr;

// Ends the process with status 1, so callers need no error path and can use a face or glyph right
// after the check.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "texgen: %s\n", what.c_str());
    std::exit(1);
}

// Reads each font file once and keeps its face for the rest of the run; FreeType itself starts on
// the first miss.
FT_Face openFace(const char* fontFile)
{
    static std::map<std::string, FT_Face> faces;
    auto found = faces.find(fontFile);
    if (found != faces.end())
        return found->second;
    if (!library && FT_Init_FreeType(&library) != 0)
        fail("cannot start FreeType");
    const std::string path = std::string(fontDirectory) + fontFile;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0)
        fail("cannot read the font " + path + " (Debian package fonts-dejavu-core)");
    faces[fontFile] = face;
    return face;
}

// Decodes UTF-8 into code points; the texts are our own, so malformed input is not expected,
// and a stray byte is taken as it stands.
std::vector<FT_ULong> codePoints(const std::string& text)
{
    std::vector<FT_ULong> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        // The lead byte gives the number of continuation bytes, and the mask below keeps its
        // payload bits: E2 80 93 has extra 2, starts from E2 & 0x0F = 2 and ends as 0x2013.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        FT_ULong cp = extra == 0 ? c : (c & (0x3F >> extra));
        ++i;
        // A sequence cut short by the end of the text yields the bits read so far.
        for (; extra > 0 && i < text.size(); --extra, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        out.push_back(cp);
    }
    return out;
}

struct Ink {
    int left = 0, top = 0, right = 0, bottom = 0;  // pixel bounds, right and bottom exclusive
    int ascender = 0, descender = 0;  // the font's line box above and below the baseline
};

// Draws the line with its pen starting at (originX, baseline) into `canvas` when it is given;
// returns the bounds of the ink either way.
Ink setLine(FT_Face face, int pixelSize, const std::vector<FT_ULong>& text, int tracking,
            int originX, int baseline, Image* canvas)
{
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0)
        fail("cannot set a font size");
    // The bounds start inside out so that the first glyph with ink sets all four; blank glyphs
    // such as spaces leave them alone.
    Ink ink{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    FT_Pos pen = FT_Pos(originX) * 64;  // 26.6 fixed point
    FT_UInt previous = 0;
    for (FT_ULong cp : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        // Glyph 0 stands for a character the font lacks, so no kerning is looked up on either side
        // of it.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            fail("cannot render a glyph");
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Rounds to the nearest pixel: a pen at 100 is 1.56 pixels and gives (100 + 32) >> 6 = 2.
        // The pen keeps its fraction, so the rounding does not add up along the line.
        const int left = int((pen + 32) >> 6) + slot->bitmap_left;
        const int top = baseline - slot->bitmap_top;
        if (bitmap.width > 0 && bitmap.rows > 0) {
            ink.left = std::min(ink.left, left);
            ink.top = std::min(ink.top, top);
            ink.right = std::max(ink.right, left + int(bitmap.width));
            ink.bottom = std::max(ink.bottom, top + int(bitmap.rows));
        }
        if (canvas) {
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int x = left + int(col);
                    const int y = top + int(row);
                    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height)
                        continue;
                    const float coverage = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                    float& cell = canvas->at(x, y);
                    // Glyph boxes can overlap, so coverage adds up but stops at 1.
                    cell = std::min(1.0f, cell + coverage);
                }
            }
        }
        pen += slot->advance.x + FT_Pos(tracking) * 64;
        previous = glyph;
    }
    // Still inside out means no ink at all (empty or blank text); zero bounds keep the callers'
    // widths and heights at 0.
    if (ink.right < ink.left)
        ink = Ink{};
    // Both round up to whole pixels. FreeType counts the descender negative below the baseline, so
    // -230 becomes (230 + 63) >> 6 = 4.
    ink.ascender = int((face->size->metrics.ascender + 63) >> 6);
    ink.descender = int((-face->size->metrics.descender + 63) >> 6);
    return ink;
}

}  // namespace

// Measures with the pen at (0, 0), then draws shifted by whole pixels, so both passes round every
// glyph alike and the ink lands exactly `pad` from the left edge.
Image renderLine(const char* fontFile, int pixelSize, const std::string& text, int pad,
                 int tracking, bool lineBox)
{
    FT_Face face = openFace(fontFile);
    const std::vector<FT_ULong> points = codePoints(text);
    Ink ink = setLine(face, pixelSize, points, tracking, 0, 0, nullptr);
    // The font's line box replaces the ink's height, so different texts at one size get equally
    // tall masks with the baseline on the same row.
    if (lineBox) {
        ink.top = -ink.ascender;
        ink.bottom = ink.descender;
    }
    Image mask(ink.right - ink.left + 2 * pad, ink.bottom - ink.top + 2 * pad, 1);
    setLine(face, pixelSize, points, tracking, pad - ink.left, pad - ink.top, &mask);
    return mask;
}

// Tries sizes downwards from maxSize and takes the first whose ink fits, without any padding; 6 is
// the floor and is returned even when the text is still too big.
int fitLine(const char* fontFile, const std::string& text, int width, int height, int maxSize,
            int tracking)
{
    FT_Face face = openFace(fontFile);
    const std::vector<FT_ULong> points = codePoints(text);
    for (int size = maxSize; size > 6; --size) {
        const Ink ink = setLine(face, size, points, tracking, 0, 0, nullptr);
        if (ink.right - ink.left <= width && ink.bottom - ink.top <= height)
            return size;
    }
    return 6;
}

void stampMax(Image& target, const Image& mask, float cx, float cy, float strength)
{
    const int left = int(std::lround(cx - mask.width * 0.5f));
    const int top = int(std::lround(cy - mask.height * 0.5f));
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const int tx = left + x;
            const int ty = top + y;
            if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height)
                continue;
            float& cell = target.at(tx, ty);
            // Taking the maximum keeps overlapping stamps from adding up to a brighter patch.
            cell = std::max(cell, mask.at(x, y) * strength);
        }
    }
}

// Three box blurs in a row come close to a Gaussian. Each spreads the ink by `radius`, so a mask
// needs 3 * radius of padding to hold the whole glow.
Image blurred(const Image& mask, int radius)
{
    Image a = mask;
    Image b(mask.width, mask.height, 1);
    // The divisor stays the full window even at the border, where pixels outside count as 0;
    // radius 2 gives 1/5.
    const float scale = 1.0f / float(2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                float sum = 0.0f;
                for (int k = -radius; k <= radius; ++k) {
                    const int sx = x + k;
                    if (sx >= 0 && sx < a.width)
                        sum += a.at(sx, y);
                }
                b.at(x, y) = sum * scale;
            }
        }
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                float sum = 0.0f;
                for (int k = -radius; k <= radius; ++k) {
                    const int sy = y + k;
                    if (sy >= 0 && sy < a.height)
                        sum += b.at(x, sy);
                }
                a.at(x, y) = sum * scale;
            }
        }
    }
    return a;
}

Image dilated(const Image& mask, int radius)
{
    Image out(mask.width, mask.height, 1);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            float best = 0.0f;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    // Keeps the window a disc, so outlines get round corners: radius 1 takes the
                    // pixel and its four direct neighbours, as a diagonal has 1 + 1 > 1.
                    if (dx * dx + dy * dy > radius * radius)
                        continue;
                    const int sx = x + dx;
                    const int sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < mask.width && sy < mask.height)
                        best = std::max(best, mask.at(sx, sy));
                }
            }
            out.at(x, y) = best;
        }
    }
    return out;
}
