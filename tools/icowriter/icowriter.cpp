// Icon file layout: a 6-byte directory header, one 16-byte entry per picture, then each picture
// as a bitmap without file header: BITMAPINFOHEADER (height counts colour rows and mask rows
// together), the palette as B, G, R, 0, the 4-bit colour rows and the 1-bit mask rows, both
// bottom row first and each row padded to 4 bytes.
#include "tools/icowriter/icowriter.h"

#include "platform/icon_art.h"

namespace {

constexpr std::size_t directoryHeaderSize = 6;
constexpr std::size_t directoryEntrySize = 16;
constexpr std::size_t bitmapHeaderSize = 40;
constexpr int paletteSize = 16;

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::size_t paddedRow(int bits)
{
    return std::size_t((bits + 31) / 32) * 4;
}

std::size_t pictureBytes(int size)
{
    return bitmapHeaderSize + paletteSize * 4 +
           (paddedRow(size * 4) + paddedRow(size)) * std::size_t(size);
}

}  // namespace

std::vector<unsigned char> encodeIcon16(const std::vector<IconPicture>& pictures,
                                        const std::array<std::uint32_t, 16>& palette)
{
    std::vector<unsigned char> out;
    put16(out, 0);  // reserved
    put16(out, 1);  // type: icon
    put16(out, unsigned(pictures.size()));
    std::size_t offset = directoryHeaderSize + directoryEntrySize * pictures.size();
    for (const IconPicture& p : pictures) {
        out.push_back(std::uint8_t(p.size));  // width
        out.push_back(std::uint8_t(p.size));  // height
        out.push_back(paletteSize);           // colours
        out.push_back(0);                     // reserved
        put16(out, 1);                        // planes
        put16(out, 4);                        // bits per pixel
        put32(out, std::uint32_t(pictureBytes(p.size)));
        put32(out, std::uint32_t(offset));
        offset += pictureBytes(p.size);
    }
    for (const IconPicture& p : pictures) {
        const std::size_t colourRow = paddedRow(p.size * 4);
        const std::size_t maskRow = paddedRow(p.size);
        put32(out, bitmapHeaderSize);
        put32(out, std::uint32_t(p.size));
        put32(out, std::uint32_t(p.size * 2));  // colour rows and mask rows
        put16(out, 1);                          // planes
        put16(out, 4);                          // bits per pixel
        put32(out, 0);                          // no compression
        put32(out, std::uint32_t((colourRow + maskRow) * std::size_t(p.size)));
        put32(out, 0);  // horizontal resolution
        put32(out, 0);  // vertical resolution
        put32(out, paletteSize);
        put32(out, 0);  // important colours: all
        for (std::uint32_t argb : palette) {
            out.push_back(argb & 0xFF);
            out.push_back((argb >> 8) & 0xFF);
            out.push_back((argb >> 16) & 0xFF);
            out.push_back(0);
        }
        for (int y = p.size - 1; y >= 0; --y) {
            std::vector<unsigned char> row(colourRow, 0);
            for (int x = 0; x < p.size; ++x) {
                const std::size_t i = std::size_t(y) * p.size + x;
                const unsigned index = p.transparent[i] ? 0 : p.index[i] & 0x0F;
                row[x / 2] |= x % 2 == 0 ? index << 4 : index;
            }
            out.insert(out.end(), row.begin(), row.end());
        }
        for (int y = p.size - 1; y >= 0; --y) {
            std::vector<unsigned char> row(maskRow, 0);
            for (int x = 0; x < p.size; ++x)
                if (p.transparent[std::size_t(y) * p.size + x])
                    row[x / 8] |= 0x80 >> (x % 8);
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    return out;
}

std::vector<IconPicture> showIconPictures()
{
    std::vector<IconPicture> pictures;
    for (int scale : {2, 1}) {
        IconPicture p;
        p.size = iconArtSize * scale;
        for (int y = 0; y < p.size; ++y)
            for (int x = 0; x < p.size; ++x) {
                const int index = iconIndex(x / scale, y / scale);
                p.index.push_back(std::uint8_t(index));
                p.transparent.push_back(index == 0);
            }
        pictures.push_back(p);
    }
    return pictures;
}

std::array<std::uint32_t, 16> showIconPalette()
{
    std::array<std::uint32_t, 16> palette{};
    for (int i = 0; i < iconPaletteSize; ++i)
        palette[i] = iconPalette[i];
    return palette;
}
