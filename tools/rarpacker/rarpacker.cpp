// Archive packer: writes the RAR 1.5–2.0 container (marker, main header, one file header per
// entry) around stored entries or entries compressed by the RAR 2.0 stream encoder.
#include "tools/rarpacker/rarpacker.h"

#include <stdexcept>

#include "assets/archive_internal.h"
#include "assets/rar_container.h"
#include "tools/rarpacker/rarstream.h"

namespace {

using namespace rarcontainer;

// 2000-01-01 00:00:00 in DOS date/time form: archives do not depend on the clock.
const std::uint32_t fixedFileTime = ((2000u - 1980u) << 25) | (1u << 21) | (1u << 16);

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
    put16(out, solid ? mainSolidFlag : 0);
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
    put16(out, flags | blockHasDataFlag);
    put16(out, static_cast<std::uint32_t>(fileHeaderFixedSize + entry.name.size()));
    put32(out, static_cast<std::uint32_t>(packedSize));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    out.push_back(hostOsDos);
    put32(out, crc32Of(entry.data.data(), entry.data.size()));
    put32(out, fixedFileTime);
    out.push_back(rar20UnpackVersion);
    out.push_back(method);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put32(out, attributeArchive);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    sealHeader(out, start);
}

void checkEntry(const PackEntry& entry)
{
    if (entry.name.empty() || entry.name.size() > std::size_t(maxNameBytes))
        throw std::invalid_argument("entry name must be 1 to 259 bytes: \"" + entry.name + "\"");
    // A reader allocates no more than maxEntrySize for an entry: a larger one could not be read
    // back.
    if (entry.data.size() > maxEntrySize)
        throw std::invalid_argument("entry larger than the 256 MiB a reader takes: " + entry.name);
}

}  // namespace

std::uint32_t crc32Of(const unsigned char* bytes, std::size_t count)
{
    return ~archive::crc32Update(0xFFFFFFFFu, bytes, count);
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
            std::uint16_t flags = (options.solid && i > 0) ? fileSolidFlag : 0;
            appendFileHeader(out, entry, flags, entry.data.size(), storedMethod);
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
            appendFileHeader(out, entries[i], i > 0 ? fileSolidFlag : 0, packed.size(),
                             normalMethod);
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
            appendFileHeader(out, entry, 0, entry.data.size(), storedMethod);
            out.insert(out.end(), entry.data.begin(), entry.data.end());
        } else {
            appendFileHeader(out, entry, 0, packed.size(), normalMethod);
            out.insert(out.end(), packed.begin(), packed.end());
        }
    }
    return out;
}
