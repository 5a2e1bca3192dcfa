// CRC-32 of the archive entries: reflected polynomial 0xEDB88320, no inversion inside (callers
// start from 0xFFFFFFFF and complement the result), the value zlib and PKZIP compute.
// crc32Update consumes sixteen bytes per step through sixteen derived tables; crc32UpdatePlain
// is the byte-at-a-time form the fast one is tested against.
#include "assets/archive_internal.h"

namespace archive {

namespace {

constexpr std::uint32_t crcPolynomial = 0xEDB88320u;

struct CrcTables {
    // byteTable[0] is the classic table; byteTable[k][i] is the CRC of byte i followed by k zero
    // bytes, so sixteen bytes fold in with sixteen independent lookups.
    std::uint32_t byteTable[16][256];
    CrcTables()
    {
        for (std::uint32_t i = 0; i < 256; i++) {
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 1) ? (crc >> 1) ^ crcPolynomial : crc >> 1;
            byteTable[0][i] = crc;
        }
        for (int k = 1; k < 16; k++)
            for (int i = 0; i < 256; i++) {
                std::uint32_t previous = byteTable[k - 1][i];
                byteTable[k][i] = byteTable[0][previous & 0xFF] ^ (previous >> 8);
            }
    }
};

// Built before the first use, whichever comes first.
const CrcTables& crcTables()
{
    static const CrcTables tables;
    return tables;
}

}  // namespace

std::uint32_t crc32UpdatePlain(std::uint32_t crc, const unsigned char* bytes, std::size_t count)
{
    const std::uint32_t* table = crcTables().byteTable[0];
    for (std::size_t i = 0; i < count; i++)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* bytes, std::size_t count)
{
    const auto& t = crcTables().byteTable;
    auto word = [](const unsigned char* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    };
    while (count >= 16) {
        std::uint32_t a = crc ^ word(bytes);
        std::uint32_t b = word(bytes + 4);
        std::uint32_t c = word(bytes + 8);
        std::uint32_t d = word(bytes + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        bytes += 16;
        count -= 16;
    }
    return crc32UpdatePlain(crc, bytes, count);
}

}  // namespace archive
