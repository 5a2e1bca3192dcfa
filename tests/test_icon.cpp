// The show's Windows icon, read back as Windows reads an .ico: the directory, then each
// picture's bitmap header, palette, bottom-up colour rows and transparency mask. Every pixel of
// both sizes must show the art of platform/icon_art.h the right way up.
#include <gtest/gtest.h>

#include "platform/icon_art.h"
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

}  // namespace
