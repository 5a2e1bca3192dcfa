// CRC-32 of the archive entries: reflected polynomial 0xEDB88320, no inversion inside (callers
// start from 0xFFFFFFFF and complement the result), the value zlib and PKZIP compute.
// crc32Update consumes eight bytes per step through eight derived tables; crc32UpdatePlain is
// the byte-at-a-time form the fast one is tested against.
#include "assets/archive_internal.h"

namespace archive {

namespace {

constexpr std::uint32_t crcPolynomial = 0xEDB88320u;

struct CrcTables {
    // byteTable[0] is the classic table; byteTable[k][i] is the CRC of byte i followed by k zero
    // bytes, so eight bytes fold in with eight lookups.
    std::uint32_t byteTable[8][256];
    CrcTables()
    {
        for (std::uint32_t i = 0; i < 256; i++) {
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 1) ? (crc >> 1) ^ crcPolynomial : crc >> 1;
            byteTable[0][i] = crc;
        }
        for (int k = 1; k < 8; k++)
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
    const CrcTables& tables = crcTables();
    while (count >= 8) {
        std::uint32_t low = crc ^ (std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                   std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
        std::uint32_t high = std::uint32_t(bytes[4]) | std::uint32_t(bytes[5]) << 8 |
                             std::uint32_t(bytes[6]) << 16 | std::uint32_t(bytes[7]) << 24;
        crc = tables.byteTable[7][low & 0xFF] ^ tables.byteTable[6][(low >> 8) & 0xFF] ^
              tables.byteTable[5][(low >> 16) & 0xFF] ^ tables.byteTable[4][low >> 24] ^
              tables.byteTable[3][high & 0xFF] ^ tables.byteTable[2][(high >> 8) & 0xFF] ^
              tables.byteTable[1][(high >> 16) & 0xFF] ^ tables.byteTable[0][high >> 24];
        bytes += 8;
        count -= 8;
    }
    return crc32UpdatePlain(crc, bytes, count);
}

}  // namespace archive
