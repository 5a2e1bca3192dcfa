// Archive packer: writes the RAR 1.5–2.0 container (marker, main header, one file header per
// entry) around stored entries or entries compressed by the RAR 2.0 stream encoder.
#include "tools/rarpacker/rarpacker.h"

#include <stdexcept>

#include "tools/rarpacker/rarstream.h"

namespace {

const unsigned char rarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

const unsigned char mainHeaderType = 0x73;
const unsigned char fileHeaderType = 0x74;
const std::uint16_t mainHeaderSize = 13;
const std::uint16_t fileHeaderFixedSize = 32;
const std::uint16_t mainFlagSolid = 0x08;
const std::uint16_t fileFlagSolid = 0x10;
const std::uint16_t fileFlagHasData = 0x8000;
const unsigned char methodStored = 0x30;
const unsigned char methodCompressed = 0x33;  // the usual method byte of a "normal" level
const unsigned char unpackVersion20 = 20;
const unsigned char hostOsDos = 0;
const std::uint32_t attributeArchive = 0x20;
// 2000-01-01 00:00:00 in DOS date/time form: archives do not depend on the clock.
const std::uint32_t fixedFileTime = ((2000u - 1980u) << 25) | (1u << 21) | (1u << 16);
// The longest name a reader keeps; longer names could never be found again.
const std::size_t maxNameBytes = 259;

struct Crc32Table {
    std::uint32_t entries[256];
    Crc32Table()
    {
        for (std::uint32_t i = 0; i < 256; i++) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entries[i] = c;
        }
    }
};

void put16(std::vector<unsigned char>& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Fills in the header CRC: the low 16 bits of the CRC-32 of the header after its CRC field.
void sealHeader(std::vector<unsigned char>& out, std::size_t headerStart)
{
    std::uint32_t crc = crc32Of(out.data() + headerStart + 2, out.size() - headerStart - 2);
    out[headerStart] = static_cast<unsigned char>(crc);
    out[headerStart + 1] = static_cast<unsigned char>(crc >> 8);
}

void appendMainHeader(std::vector<unsigned char>& out, bool solid)
{
    std::size_t start = out.size();
    put16(out, 0);  // headerCrc, sealed below
    out.push_back(mainHeaderType);
    put16(out, solid ? mainFlagSolid : 0);
    put16(out, mainHeaderSize);
    put16(out, 0);  // reserved1
    put32(out, 0);  // reserved2
    sealHeader(out, start);
}

void appendFileHeader(std::vector<unsigned char>& out, const PackEntry& entry,
                      std::uint16_t flags, std::size_t packedSize, unsigned char method)
{
    std::size_t start = out.size();
    put16(out, 0);  // headerCrc, sealed below
    out.push_back(fileHeaderType);
    put16(out, flags | fileFlagHasData);
    put16(out, static_cast<std::uint32_t>(fileHeaderFixedSize + entry.name.size()));
    put32(out, static_cast<std::uint32_t>(packedSize));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    out.push_back(hostOsDos);
    put32(out, crc32Of(entry.data.data(), entry.data.size()));
    put32(out, fixedFileTime);
    out.push_back(unpackVersion20);
    out.push_back(method);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put32(out, attributeArchive);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    sealHeader(out, start);
}

void checkEntry(const PackEntry& entry)
{
    if (entry.name.empty() || entry.name.size() > maxNameBytes)
        throw std::invalid_argument("entry name must be 1 to 259 bytes: \"" + entry.name + "\"");
    if (entry.data.size() > 0xFFFFFFFFu)
        throw std::invalid_argument("entry too large for the archive format: " + entry.name);
}

}  // namespace

std::uint32_t crc32Of(const unsigned char* bytes, std::size_t count)
{
    static const Crc32Table table;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; i++)
        crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<unsigned char> packArchive(const std::vector<PackEntry>& entries,
                                       const PackOptions& options)
{
    for (const PackEntry& entry : entries)
        checkEntry(entry);

    std::vector<unsigned char> out(rarMarker, rarMarker + sizeof rarMarker);
    appendMainHeader(out, options.solid);

    if (options.store) {
        for (std::size_t i = 0; i < entries.size(); i++) {
            const PackEntry& entry = entries[i];
            std::uint16_t flags = (options.solid && i > 0) ? fileFlagSolid : 0;
            appendFileHeader(out, entry, flags, entry.data.size(), methodStored);
            out.insert(out.end(), entry.data.begin(), entry.data.end());
        }
        return out;
    }

    if (options.solid) {
        // One stream over all entries: every entry is compressed (a stored entry would leave
        // the decoder's window behind), and each one after the first continues the state.
        std::vector<unsigned char> all;
        for (const PackEntry& entry : entries)
            all.insert(all.end(), entry.data.begin(), entry.data.end());
        RarStreamEncoder encoder(all.size());
        std::size_t begin = 0;
        for (std::size_t i = 0; i < entries.size(); i++) {
            std::size_t end = begin + entries[i].data.size();
            std::vector<unsigned char> packed =
                encoder.encodeEntry(all.data(), begin, end, i > 0, i + 1 < entries.size());
            appendFileHeader(out, entries[i], i > 0 ? fileFlagSolid : 0, packed.size(),
                             methodCompressed);
            out.insert(out.end(), packed.begin(), packed.end());
            begin = end;
        }
        return out;
    }

    for (const PackEntry& entry : entries) {
        std::vector<unsigned char> packed;
        if (!entry.data.empty()) {
            RarStreamEncoder encoder(entry.data.size());
            packed = encoder.encodeEntry(entry.data.data(), 0, entry.data.size(), false, false);
        }
        if (entry.data.empty() || packed.size() >= entry.data.size()) {
            appendFileHeader(out, entry, 0, entry.data.size(), methodStored);
            out.insert(out.end(), entry.data.begin(), entry.data.end());
        } else {
            appendFileHeader(out, entry, 0, packed.size(), methodCompressed);
            out.insert(out.end(), packed.begin(), packed.end());
        }
    }
    return out;
}
