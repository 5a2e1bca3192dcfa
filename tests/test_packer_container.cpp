// The packer's container: header fields, header CRCs and entry CRCs, checked with zlib's CRC-32
// as an independent reference.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/rarpacker/rarpacker.h"

namespace {

// Low byte first. The at() calls throw on a field outside the archive, so a truncated header stops
// the test instead of reading stray memory.
std::uint32_t read16(const std::vector<unsigned char>& b, std::size_t at)
{
    return b.at(at) | (b.at(at + 1) << 8);
}

// The low half comes first: bytes 78 56 34 12 give 0x12345678.
std::uint32_t read32(const std::vector<unsigned char>& b, std::size_t at)
{
    return read16(b, at) | (read16(b, at + 2) << 16);
}

std::uint32_t zlibCrc(const unsigned char* bytes, std::size_t count)
{
    return static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(count)));
}

struct WalkedEntry {
    std::string name;
    std::uint32_t flags, packedSize, unpackedSize, fileCrc;
    unsigned method, unpackVersion;
    // The entry's data as it lies in the archive, not unpacked.
    std::vector<unsigned char> packed;
};

// Walks an archive the way any reader would, checking every header CRC on the way.
std::vector<WalkedEntry> walk(const std::vector<unsigned char>& archive, std::uint32_t* mainFlags)
{
    const unsigned char marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    EXPECT_TRUE(std::equal(marker, marker + 7, archive.begin()));
    // The main header starts right after the marker at 7, with its CRC at 7, type at 9, flags at
    // 10 and size at 12.
    std::size_t mainSize = read16(archive, 12);
    EXPECT_EQ(archive.at(9), 0x73);
    EXPECT_EQ(mainSize, 13u);
    // A header's CRC is the low 16 bits of a CRC-32 over all of it but the CRC field itself, here
    // 13 - 2 = 11 bytes from offset 9.
    EXPECT_EQ(read16(archive, 7), zlibCrc(archive.data() + 9, mainSize - 2) & 0xFFFF);
    *mainFlags = read16(archive, 10);

    std::vector<WalkedEntry> entries;
    std::size_t at = 7 + mainSize;
    while (at < archive.size()) {
        WalkedEntry e;
        EXPECT_EQ(archive.at(at + 2), 0x74);
        e.flags = read16(archive, at + 3);
        std::size_t headerSize = read16(archive, at + 5);
        e.packedSize = read32(archive, at + 7);
        e.unpackedSize = read32(archive, at + 11);
        e.fileCrc = read32(archive, at + 16);
        e.unpackVersion = archive.at(at + 24);
        e.method = archive.at(at + 25);
        std::size_t nameSize = read16(archive, at + 26);
        // The name directly follows 32 fixed bytes and ends the header, so no optional fields may
        // be present.
        EXPECT_EQ(headerSize, 32 + nameSize);
        EXPECT_EQ(read16(archive, at), zlibCrc(archive.data() + at + 2, headerSize - 2) & 0xFFFF);
        e.name.assign(archive.begin() + at + 32, archive.begin() + at + 32 + nameSize);
        EXPECT_LE(at + headerSize + e.packedSize, archive.size());
        e.packed.assign(archive.begin() + at + headerSize,
                        archive.begin() + at + headerSize + e.packedSize);
        entries.push_back(e);
        at += headerSize + e.packedSize;
    }
    // The last entry must end exactly where the archive does, with nothing after it.
    EXPECT_EQ(at, archive.size());
    return entries;
}

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::vector<unsigned char> randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

}  // namespace

TEST(PackerContainer, Crc32MatchesZlib)
{
    // Covers no input at all, where the CRC must be 0, and sizes that are not a multiple of a
    // machine word.
    for (std::size_t count : {0u, 1u, 7u, 4096u, 100003u}) {
        std::vector<unsigned char> bytes = randomBytes(count, static_cast<unsigned>(count));
        EXPECT_EQ(crc32Of(bytes.data(), bytes.size()), zlibCrc(bytes.data(), bytes.size()))
            << count;
    }
}

TEST(PackerContainer, StoredEntriesCarryTheirFieldsAndBytes)
{
    // The smallest and largest cases: an entry without data, one of a single byte, and a name of
    // 259 characters, the longest accepted.
    std::vector<PackEntry> entries = {
        {"empty.bin", {}},
        {"one.bin", {0x41}},
        {"data\\random.raw", randomBytes(70000, 5)},
        {std::string(259, 'n'), {1, 2, 3}},
    };
    for (bool solid : {false, true}) {
        PackOptions options;
        // Storing makes the packed bytes equal to the input, so they can be compared without
        // unpacking.
        options.store = true;
        options.solid = solid;
        std::uint32_t mainFlags = 0;
        std::vector<WalkedEntry> walked = walk(packArchive(entries, options), &mainFlags);
        EXPECT_EQ(mainFlags, solid ? 0x08u : 0u);
        ASSERT_EQ(walked.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); i++) {
            const WalkedEntry& w = walked[i];
            SCOPED_TRACE(entries[i].name);
            EXPECT_EQ(w.name, entries[i].name);
            EXPECT_EQ(w.method, 0x30u);
            EXPECT_EQ(w.unpackVersion, 20u);
            // 0x8000 is set on every entry. 0x10 marks one that builds on the entries before it,
            // so the first never has it: a solid archive shows 0x8000, then 0x8010 three times.
            EXPECT_EQ(w.flags, 0x8000u | ((solid && i > 0) ? 0x10u : 0u));
            EXPECT_EQ(w.unpackedSize, entries[i].data.size());
            EXPECT_EQ(w.packed, entries[i].data);
            EXPECT_EQ(w.fileCrc, zlibCrc(entries[i].data.data(), entries[i].data.size()));
        }
    }
}

TEST(PackerContainer, OutputIsDeterministic)
{
    std::vector<PackEntry> entries = {{"a.txt", randomBytes(5000, 1)}, {"b.txt", {9, 9, 9}}};
    for (bool store : {false, true}) {
        PackOptions options;
        options.store = store;
        // Packing twice in one process also shows that the first call leaves behind nothing that
        // alters the second.
        EXPECT_EQ(packArchive(entries, options), packArchive(entries, options));
    }
}

TEST(PackerContainer, RefusesNamesTheContainerCannotHold)
{
    // One name on each side of the accepted range of 1 to 259 characters.
    for (const std::string& name : {std::string(), std::string(260, 'x')}) {
        std::vector<PackEntry> entries = {{name, {1}}};
        EXPECT_THROW(packArchive(entries, PackOptions()), std::invalid_argument) << name.size();
    }
}
