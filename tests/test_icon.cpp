// The show's Windows icon, read back as Windows reads an .ico: the directory, then each
// picture's bitmap header, palette, bottom-up colour rows and transparency mask. Every pixel of
// both sizes must show the art of platform/icon_art.h the right way up. The desktop's pictures
// (iconPicture): the art's pixels up to 64, drawn for the size at 128 and 256.
#include <gtest/gtest.h>

#include <set>

#include "platform/icon_art.h"
#include "tools/icowriter/iconpicture.h"
#include "tools/icowriter/icowriter.h"

namespace {

using Bytes = std::vector<unsigned char>;

unsigned u16(const Bytes& b, std::size_t at)
{
    return b.at(at) | b.at(at + 1) << 8;
}

std::uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16;
}

TEST(Icon, ShowIconHoldsTheArtAt32And16PixelsIn16Colours)
{
    const Bytes ico = encodeIcon16(showIconPictures(), showIconPalette());
    ASSERT_EQ(u16(ico, 0), 0u);
    ASSERT_EQ(u16(ico, 2), 1u);  // icon
    ASSERT_EQ(u16(ico, 4), 2u);

    const int sizes[2] = {32, 16};
    std::size_t end = 6 + 2 * 16;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(sizes[n]);
        const int size = sizes[n];
        const std::size_t entry = 6 + 16 * std::size_t(n);
        EXPECT_EQ(ico.at(entry), size);
        EXPECT_EQ(ico.at(entry + 1), size);
        EXPECT_EQ(ico.at(entry + 2), 16);    // colours
        EXPECT_EQ(u16(ico, entry + 6), 4u);  // bits per pixel
        const std::uint32_t bytes = u32(ico, entry + 8);
        const std::uint32_t at = u32(ico, entry + 12);
        ASSERT_EQ(at, end);  // pictures follow each other, no gap, no overlap
        end += bytes;
        ASSERT_LE(end, ico.size());

        EXPECT_EQ(u32(ico, at), 40u);
        EXPECT_EQ(int(u32(ico, at + 4)), size);
        EXPECT_EQ(int(u32(ico, at + 8)), 2 * size);  // colour and mask rows
        EXPECT_EQ(u16(ico, at + 14), 4u);
        EXPECT_EQ(u32(ico, at + 16), 0u);  // not compressed
        const std::size_t palette = at + 40;
        const std::size_t colourRows = palette + 16 * 4;
        const std::size_t colourRow = (std::size_t(size) * 4 + 31) / 32 * 4;
        const std::size_t maskRows = colourRows + colourRow * size;
        const std::size_t maskRow = (std::size_t(size) + 31) / 32 * 4;
        EXPECT_EQ(maskRows + maskRow * size, at + bytes);

        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int scale = size / iconArtSize;
                const int want = iconIndex(x / scale, y / scale);
                const std::size_t row = std::size_t(size - 1 - y);  // bottom row first
                const unsigned pair = ico.at(colourRows + row * colourRow + x / 2);
                const unsigned index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
                const bool masked = ico.at(maskRows + row * maskRow + x / 8) & (0x80 >> (x % 8));
                ASSERT_EQ(masked, want == 0) << x << "," << y;
                if (want == 0)
                    continue;
                ASSERT_EQ(int(index), want) << x << "," << y;
                const std::uint32_t argb = iconPalette[want];
                const std::size_t p = palette + 4 * index;
                ASSERT_EQ(ico.at(p), argb & 0xFF);  // blue, green, red
                ASSERT_EQ(ico.at(p + 1), (argb >> 8) & 0xFF);
                ASSERT_EQ(ico.at(p + 2), (argb >> 16) & 0xFF);
            }
    }
    EXPECT_EQ(end, ico.size());
}

TEST(Icon, PicturesUpTo64AreTheArtsPixelsAndLargerOnesAreDrawnForTheirSize)
{
    for (const int size : {16, 32, 48, 64}) {
        const std::vector<std::uint32_t> picture = iconPicture(size);
        const int scale = size / iconArtSize;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(picture[std::size_t(y) * size + x], iconPalette[iconIndex(x / scale, y / scale)])
                    << size << ": " << x << "," << y;
    }
    for (const int size : {128, 256}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint32_t> picture = iconPicture(size);
        ASSERT_EQ(picture.size(), std::size_t(size) * size);
        const int cell = size / iconArtSize;
        // The art's shape: a cell of the art is opaque where the picture there mostly is.
        int agreeing = 0;
        for (int cy = 0; cy < iconArtSize; ++cy)
            for (int cx = 0; cx < iconArtSize; ++cx) {
                double alpha = 0.0;
                for (int y = cy * cell; y < (cy + 1) * cell; ++y)
                    for (int x = cx * cell; x < (cx + 1) * cell; ++x)
                        alpha += (picture[std::size_t(y) * size + x] >> 24) / 255.0;
                agreeing += (alpha / (cell * cell) > 0.5) == (iconIndex(cx, cy) != 0);
            }
        EXPECT_GE(agreeing, iconArtSize * iconArtSize * 92 / 100);
        // Drawn, not scaled: smooth shading (many colours, the art has six) and smoothed edges,
        // every colour of the art's blue.
        std::set<std::uint32_t> colours;
        int partlyCovered = 0;
        for (const std::uint32_t argb : picture) {
            const unsigned alpha = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF,
                           b = argb & 0xFF;
            if (alpha == 0)
                continue;
            colours.insert(argb & 0xFFFFFF);
            partlyCovered += alpha < 255;
            ASSERT_TRUE(b >= r && b >= g) << std::hex << argb;
        }
        EXPECT_GT(colours.size(), 200u);
        EXPECT_GT(partlyCovered, size);
    }
}

}  // namespace
