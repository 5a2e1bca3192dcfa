// The archive container: marker and main header, the block walk, name matching, stored
// extraction, CRC-32 and the refusals, through readArchiveEntry on small archives written to a
// temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "assets/assets.h"
#include "tests/support/archivebuilder.h"
#include "tests/support/archivecheck.h"
#include "tests/support/rarstream.h"

using namespace archivebuilder;
using archivecheck::readEntry;
using archivecheck::ReadOutcome;

namespace {

// One archive, one request and the outcome. The archive is a function, so its bytes are built only
// when the case runs. Cases that succeed leave failure at its default, and failing ones leave
// expected empty; the test looks at just the one that applies.
struct ContainerCase {
    const char* what;
    std::function<Bytes()> archive;
    std::string request;
    bool succeeds;
    Bytes expected;                       // on success
    archive::ArchiveStatus failure;       // otherwise
};

// Two contents that differ in bytes and length (11 and 16), so a result shows which entry was
// read.
const Bytes alpha = toBytes("alpha bytes");
const Bytes beta = toBytes("the second entry");

// Works on its own copy of the entry and replaces all its flags. The cases pass 0x8004: 0x8000 for
// the data area that follows, plus the encryption bit 0x0004.
FileEntry withFlags(FileEntry entry, std::uint16_t flags)
{
    entry.flags = flags;
    return entry;
}

// Changes only the version the entry asks of the unpacker; name, data and CRC stay valid, so a
// refusal comes from the version.
FileEntry withVersion(FileEntry entry, std::uint8_t version)
{
    entry.unpackVersion = version;
    return entry;
}

// Header bytes of a file header named `name`, to hide inside comments and other blocks: a walk
// that looked inside them would find it.
Bytes decoyHeader(const std::string& name)
{
    ArchiveBuilder decoy;
    decoy.stored(name, beta);
    // Drops the first 20 bytes, the 7-byte marker and the 13-byte main header. What is left is a
    // complete file header followed by its data, beta, which would be a readable entry if a walk
    // ever stopped there.
    return Bytes(decoy.bytes.begin() + 20, decoy.bytes.end());
}

// The table is built on the first call and shared afterwards. Each row gives the description, the
// archive, the requested name, whether it succeeds, the expected data and the expected status.
const std::vector<ContainerCase>& containerCases()
{
    using archive::archiveBadName;
    using archive::archiveBadVersion;
    using archive::archiveCrcMismatch;
    using archive::archiveEncrypted;
    using archive::archiveNotFound;
    using archive::archiveOldCompression;
    using archive::archiveTooLarge;
    using archive::archiveTruncated;
    static const std::vector<ContainerCase> cases = {
        {"exact name", [] { return ArchiveBuilder().stored("Data\\Tex_a.raw", alpha).bytes; },
         "Data\\Tex_a.raw", true, alpha, {}},
        {"case and separators differ",
         [] { return ArchiveBuilder().stored("Data\\Tex_a.raw", alpha).bytes; },
         "dATA/tEX\\A.RAW", true, alpha, {}},
        {"all separators as underscore",
         [] { return ArchiveBuilder().stored("data/tex.raw", alpha).bytes; }, "DATA_TEX.RAW",
         true, alpha, {}},
        {"a prefix is no match", [] { return ArchiveBuilder().stored("data/tex.raw", alpha).bytes; },
         "data/tex.ra", false, {}, archiveNotFound},
        {"a longer name is no match",
         [] { return ArchiveBuilder().stored("data/tex.raw", alpha).bytes; }, "data/tex.raw2",
         false, {}, archiveNotFound},
        {"letters only change case, not other bytes",
         [] { return ArchiveBuilder().stored("a[b].txt", alpha).bytes; }, "A{B}.TXT", false, {},
         archiveNotFound},
        {"second entry", [] { return ArchiveBuilder().stored("a", alpha).stored("b", beta).bytes; },
         "B", true, beta, {}},
        {"first of two with one name",
         [] { return ArchiveBuilder().stored("twin", alpha).stored("TWIN", beta).bytes; }, "twin",
         true, alpha, {}},
        {"first of two fails its CRC: no second chance",
         [] {
             // The first twin is damaged and the second is intact. Expecting archiveCrcMismatch
             // rather than beta pins down that the first matching name decides the result.
             FileEntry bad = storedEntry("twin", alpha);
             // Flipping one bit of the right CRC is sure to make it wrong, whatever alpha holds.
             bad.fileCrc ^= 1;
             return ArchiveBuilder().add(bad).stored("twin", beta).bytes;
         },
         "twin", false, {}, archiveCrcMismatch},
        {"main header with a comment is skipped whole",
         [] { return ArchiveBuilder(0, decoyHeader("decoy")).stored("real", alpha).bytes; },
         "real", true, alpha, {}},
        {"nothing is found inside the comment",
         [] { return ArchiveBuilder(0, decoyHeader("decoy")).stored("real", alpha).bytes; },
         "decoy", false, {}, archiveNotFound},
        {"the alternative marker",
         [] { return ArchiveBuilder(0, {}, true).stored("a", alpha).bytes; }, "a", true, alpha, {}},
        {"without 0x8000 a block has no data area: the next block follows its header",
         [] { return ArchiveBuilder().block(0x7A, toBytes("xyz"), decoyHeader("hidden"), false).bytes; },
         "hidden", true, beta, {}},
        {"other blocks with data areas skipped",
         [] {
             // Blocks before and after the wanted entry, with and without data areas. To reach "a"
             // the walk has to add up header and data sizes correctly for each block in front of
             // it.
             return ArchiveBuilder()
                 .block(0x75, toBytes("xyz"))
                 .block(0x7A, Bytes(6, 0), decoyHeader("hidden"), true)
                 .stored("a", alpha)
                 .block(0x7B)
                 .bytes;
         },
         "a", true, alpha, {}},
        {"data area of another block is not searched",
         [] {
             // The same hidden header as in the case without 0x8000, but now declared as a data
             // area. There it was the next block and was found; here the walk must jump over it.
             return ArchiveBuilder().block(0x7A, {}, decoyHeader("hidden"), true).stored("a", alpha).bytes;
         },
         "hidden", false, {}, archiveNotFound},
        {"sub block before the entry ends the walk",
         [] { return ArchiveBuilder().stored("a", alpha).block(0x77, Bytes(6, 0)).stored("b", beta).bytes; },
         "b", false, {}, archiveNotFound},
        {"sub block after the entry does not matter",
         [] { return ArchiveBuilder().stored("a", alpha).block(0x77, Bytes(6, 0)).bytes; }, "a",
         true, alpha, {}},
        {"empty stored entry", [] { return ArchiveBuilder().stored("empty", {}).bytes; }, "empty",
         true, {}, {}},
        {"encrypted entry with a matching CRC",
         [] { return ArchiveBuilder().add(withFlags(storedEntry("a", alpha), 0x8004)).bytes; }, "a",
         false, {}, archiveEncrypted},
        {"CRC mismatch",
         [] {
             // The data itself is intact and only the recorded CRC is wrong, so the refusal can
             // come from nothing but the comparison.
             FileEntry entry = storedEntry("a", alpha);
             entry.fileCrc = 0;
             return ArchiveBuilder().add(entry).bytes;
         },
         "a", false, {}, archiveCrcMismatch},
        {"stored data shorter than unpackedSize",
         [] {
             FileEntry entry = storedEntry("a", alpha);
             // The header now promises 12 bytes while 11 are stored. The packed data is all in the
             // file, which is why this is archiveTruncated and not archiveTooLarge.
             entry.unpackedSize += 1;
             return ArchiveBuilder().add(entry).bytes;
         },
         "a", false, {}, archiveTruncated},
        {"archive cut inside the stored data: more claimed than the file holds",
         [] {
             Bytes bytes = ArchiveBuilder().stored("a", alpha).bytes;
             // Removes 3 of the 11 stored bytes after the header was written. The header still
             // claims 11 where the file has 8 left, and that counts as archiveTooLarge.
             bytes.resize(bytes.size() - 3);
             return bytes;
         },
         "a", false, {}, archiveTooLarge},
        {"a small file claiming a stored entry of 200 MiB",
         [] {
             FileEntry entry = storedEntry("a", alpha);
             // 200 << 20 is 209715200, or 0x0C800000, against 11 bytes really stored.
             entry.unpackedSize = 200u << 20;
             Bytes bytes = ArchiveBuilder().add(entry).bytes;
             // The size is patched in place: 20 bytes of marker and main header, then 7 bytes of
             // common block header, bring us to packedSize at offset 27. It is little-endian, so
             // the bytes written are 00, 00, 80, 0C.
             for (int i = 0; i < 4; i++)  // packedSize, the data area's length, claims as much
                 bytes[20 + 7 + i] = static_cast<unsigned char>(entry.unpackedSize >> (8 * i));
             return bytes;
         },
         "a", false, {}, archiveTooLarge},
        {"solid: an earlier stored entry flagged encrypted is passed over",
         [] { return ArchiveBuilder(0x08).add(withFlags(storedEntry("a", alpha), 0x8004)).stored("b", beta).bytes; },
         "b", true, beta, {}},
        {"solid: the wanted entry flagged encrypted is refused",
         [] { return ArchiveBuilder(0x08).stored("a", alpha).add(withFlags(storedEntry("b", beta), 0x8004)).bytes; },
         "b", false, {}, archiveEncrypted},
        {"stored data longer than unpackedSize: only unpackedSize bytes",
         [] {
             FileEntry entry = storedEntry("a", alpha);
             entry.packed.push_back('!');
             return ArchiveBuilder().add(entry).stored("b", beta).bytes;
         },
         "b", true, beta, {}},
        {"stored entries of versions 13 to 20",
         [] { return ArchiveBuilder().add(withVersion(storedEntry("a", alpha), 13)).bytes; }, "a",
         true, alpha, {}},
        {"version 12 refused",
         [] { return ArchiveBuilder().add(withVersion(storedEntry("a", alpha), 12)).bytes; }, "a",
         false, {}, archiveBadVersion},
        {"version 21 refused",
         [] { return ArchiveBuilder().add(withVersion(storedEntry("a", alpha), 21)).bytes; }, "a",
         false, {}, archiveBadVersion},
        {"compressed entry of version 15 refused",
         [] {
             FileEntry entry = compressedEntry("a", Bytes(20, 0), alpha);
             // Version 15 lies within the range accepted for stored entries, so it is the
             // combination with compression that is refused, and with its own status instead of
             // archiveBadVersion.
             entry.unpackVersion = 15;
             return ArchiveBuilder().add(entry).bytes;
         },
         "a", false, {}, archiveOldCompression},
        {"fields between the name and the data",
         [] {
             FileEntry entry = storedEntry("a", alpha);
             // The data starts where the header size says, not right after the name. A reader that
             // ignored the five extra bytes would return "EXTRA" and the first six bytes of alpha.
             entry.afterName = toBytes("EXTRA");
             return ArchiveBuilder().add(entry).stored("b", beta).bytes;
         },
         "a", true, alpha, {}},
        {"entry after one with extra header fields",
         [] {
             // The same archive as in the case before, now asking for the second entry: the extra
             // bytes must also be counted when stepping to the next block.
             FileEntry entry = storedEntry("a", alpha);
             entry.afterName = toBytes("EXTRA");
             return ArchiveBuilder().add(entry).stored("b", beta).bytes;
         },
         "b", true, beta, {}},
        {"a name of 258 bytes", [] { return ArchiveBuilder().stored(std::string(258, 'n'), alpha).bytes; },
         std::string(258, 'n'), true, alpha, {}},
        {"a name of 259 bytes, the most a header keeps",
         [] { return ArchiveBuilder().stored(std::string(259, 'n'), alpha).bytes; },
         std::string(259, 'n'), true, alpha, {}},
        {"a request of 260 bytes is refused",
         [] { return ArchiveBuilder().stored(std::string(260, 'n'), alpha).bytes; },
         std::string(260, 'n'), false, {}, archiveBadName},
        {"a stored name of 300 bytes is not the request of its first 259",
         [] { return ArchiveBuilder().stored(std::string(259, 'n') + "xyz", alpha).bytes; },
         std::string(259, 'n'), false, {}, archiveNotFound},
        {"a stored name of 300 bytes: the entry after it is still found",
         [] { return ArchiveBuilder().stored(std::string(300, 'n'), alpha).stored("b", beta).bytes; },
         "b", true, beta, {}},
        {"a stored name of 300 bytes matches no shorter request",
         [] { return ArchiveBuilder().stored(std::string(300, 'n'), alpha).bytes; },
         std::string(258, 'n'), false, {}, archiveNotFound},
        {"block with headerSize below 7 ends the walk",
         [] {
             FileEntry broken = storedEntry("x", alpha);
             // The common block header alone takes 7 bytes, so a size of 6 cannot be right and
             // gives no trustworthy distance to the next block. The intact entry behind it
             // therefore stays unreachable.
             broken.headerSizeField = 6;
             return ArchiveBuilder().add(broken).stored("a", alpha).bytes;
         },
         "a", false, {}, archiveNotFound},
        {"zero-size block ends the walk",
         [] { return ArchiveBuilder().raw(Bytes(40, 0)).stored("a", alpha).bytes; }, "a", false, {},
         archiveNotFound},
        {"file header cut short by the end of the file",
         [] {
             Bytes bytes = ArchiveBuilder().stored("a", alpha).bytes;
             // Keeps 25 bytes of the file header, which has 32 bytes of fixed fields before the
             // name. The cut falls inside those fields, and the entry counts as not found rather
             // than as truncated.
             return Bytes(bytes.begin(), bytes.begin() + 20 + 25);
         },
         "a", false, {}, archiveNotFound},
        {"name cut short by the end of the file",
         [] {
             Bytes bytes = ArchiveBuilder().stored("abcdef", alpha).bytes;
             // Here the 32 fixed bytes are complete and 2 of the 6 name bytes remain, so "ab" must
             // not be taken for the name.
             return Bytes(bytes.begin(), bytes.begin() + 20 + 34);
         },
         "abcdef", false, {}, archiveNotFound},
        {"addSize that would wrap a 32-bit offset back to the block",
         [] {
             // headerSize 11 + addSize 0xFFFFFFF5 = 2^32
             return ArchiveBuilder()
                 .raw({0, 0, 0x7A, 0x00, 0x80, 11, 0, 0xF5, 0xFF, 0xFF, 0xFF})
                 .stored("a", alpha)
                 .bytes;
         },
         "a", false, {}, archiveNotFound},
        {"huge unpackedSize of a stored entry",
         [] {
             FileEntry entry = storedEntry("a", alpha);
             // Just 16 below 2^32, so adding even a small amount in 32 bits would wrap. Unlike the
             // claim of one byte too many above, this one is answered with archiveTooLarge.
             entry.unpackedSize = 0xFFFFFFF0u;
             return ArchiveBuilder().add(entry).bytes;
         },
         "a", false, {}, archiveTooLarge},
        {"unpackedSize a compressed entry's packed data cannot produce",
         [] {
             FileEntry entry = compressedEntry("a", Bytes(100, 0), alpha);
             // 100 packed bytes are 800 bits. Even at 260 output bytes for every bit that makes
             // 208000, and the entry claims 208300. The packed bytes are zeros, since the claim
             // alone should decide.
             entry.unpackedSize = 100 * 8 * 260 + 300;
             return ArchiveBuilder().add(entry).bytes;
         },
         "a", false, {}, archiveTooLarge},
    };
    return cases;
}

}  // namespace

TEST(ArchiveContainer, Cases)
{
    int index = 0;
    for (const ContainerCase& c : containerCases()) {
        // Adds the description to any failure message in this pass of the loop; the line number
        // alone would not tell the cases apart.
        SCOPED_TRACE(c.what);
        // The rising index gives each case its own file, so no case reads what another one wrote.
        std::string path = writeFile("case" + std::to_string(index++) + ".rar", c.archive());
        ReadOutcome outcome = readEntry(path, c.request);
        EXPECT_EQ(outcome.ok, c.succeeds);
        // Branches on what the case expects, not on what happened. The checks are EXPECTs, so one
        // wrong case does not keep the later ones from running.
        if (c.succeeds)
            EXPECT_EQ(outcome.data, c.expected);
        else
            EXPECT_EQ(outcome.status, c.failure) << archive::archiveStatusText(outcome.status);
    }
}

TEST(ArchiveContainer, UnreadableFiles)
{
    const Bytes marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    Bytes shortMain = marker;
    // 7 + 12 = 19 bytes, one short of the marker and the 13-byte main header together.
    shortMain.resize(7 + 12, 0);
    // A complete archive with a single marker byte changed, so nothing but the marker can be the
    // reason for the refusal.
    Bytes notMarker = ArchiveBuilder().stored("a", alpha).bytes;
    notMarker[3] = 'x';
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"fewer than 7 bytes", Bytes(marker.begin(), marker.begin() + 6)},
        {"marker only", marker},
        {"main header cut short", shortMain},
        {"neither marker", notMarker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOutcome outcome = readEntry(writeFile("unreadable.rar", c.bytes), "a");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.status, archive::archiveNotArchive);
    }
    // A file that cannot be opened has its own status, apart from one that opens but is no
    // archive.
    ReadOutcome missing = readEntry(testDirectory() + "/no such archive.rar", "a");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, archive::archiveCannotOpen);
}

// An empty compressed entry still has its table header read; it reads as an empty buffer.
TEST(ArchiveContainer, EmptyEntriesGiveABufferToFree)
{
    // Builds a compressed stream that holds its tables and no data after them. The calls go in
    // this order: begin the entry, write the tables, then finishEntry hands over the bytes.
    rarstream::Rar20Writer writer;
    writer.beginEntry(false);
    writer.defaultLzTables();
    std::string path = writeFile("empty.rar", ArchiveBuilder()
                                                  .stored("stored", {})
                                                  .compressed("packed", writer.finishEntry(), {})
                                                  .bytes);
    for (const char* name : {"stored", "packed"}) {
        // Both start with values the call must replace: a null pointer, and a size of 1 that would
        // show up if an empty entry left it untouched.
        unsigned char* data = nullptr;
        std::uint32_t size = 1;
        ASSERT_EQ(readArchiveEntry(&data, &size, name, path.c_str(), ""), 1) << name;
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(size, 0u);
        // The caller owns the buffer even when the size is 0, and gives it back with free.
        std::free(data);
    }
}

// A stored entry in a long archive: many blocks, random sizes, each entry read back intact.
TEST(ArchiveContainer, ManyStoredEntries)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    ArchiveBuilder builder;
    std::vector<Bytes> contents;
    for (int i = 0; i < 40; i++) {
        // Lengths run from 0 to 19999, so an empty entry is possible too.
        Bytes data(random() % 20000);
        for (unsigned char& b : data)
            b = static_cast<unsigned char>(random());
        contents.push_back(data);
        // Puts another block in front of entries 0, 3, 6 and so on up to 39, with up to 8 extra
        // header bytes and up to 49 data bytes. The walk has to cope with changing sizes of both
        // kinds.
        if (i % 3 == 0)
            builder.block(0x7A, Bytes(random() % 9, 1), Bytes(random() % 50, 2), true);
        builder.stored("dir/file" + std::to_string(i), data);
    }
    std::string path = writeFile("many.rar", builder.bytes);
    // Steps through 39, 36, down to 0, which are the 14 entries directly behind such a block. The
    // request differs from the stored name in case and separator, and "file3" must not answer for
    // "file39".
    for (int i = 39; i >= 0; i -= 3) {
        ReadOutcome outcome = readEntry(path, "DIR\\FILE" + std::to_string(i));
        ASSERT_TRUE(outcome.ok) << i;
        EXPECT_EQ(outcome.data, contents[i]) << i;
    }
}

// The eight-bytes-at-a-time CRC-32 against the byte-wise one and zlib, over many lengths and
// alignments, in one piece and split.
TEST(ArchiveCrc, FastMatchesPlainAndZlib)
{
    const Bytes check = toBytes("123456789");
    // The well-known CRC-32 check value for these nine digits. crc32Update works on the bare
    // register, so the caller starts with all ones and inverts the result at the end.
    EXPECT_EQ(~archive::crc32Update(0xFFFFFFFFu, check.data(), check.size()), 0xCBF43926u);
    std::mt19937 random(12);
    Bytes buffer(70000);
    for (unsigned char& b : buffer)
        b = static_cast<unsigned char>(random());
    for (int round = 0; round < 2000; round++) {
        // Offsets 0 to 15 cover every alignment to eight bytes, twice over.
        std::size_t offset = random() % 16;
        // The first 200 rounds take each length from 0 to 199 once, where the handling of leftover
        // bytes matters most. Later lengths reach 69983; with the largest offset, 15, that ends at
        // 69998, inside the 70000 bytes.
        std::size_t count = round < 200 ? round : random() % (buffer.size() - 16);
        const unsigned char* bytes = buffer.data() + offset;
        std::uint32_t plain = archive::crc32UpdatePlain(0xFFFFFFFFu, bytes, count);
        ASSERT_EQ(archive::crc32Update(0xFFFFFFFFu, bytes, count), plain) << count;
        // The check for 0 avoids a remainder by zero. The split may be 0, which also tests an
        // update with an empty first piece.
        std::size_t split = count ? random() % count : 0;
        // The first piece's result goes straight in as the second's start value. This works
        // because the register is not inverted between the pieces.
        ASSERT_EQ(archive::crc32Update(archive::crc32Update(0xFFFFFFFFu, bytes, split), bytes + split,
                                       count - split),
                  plain);
        // zlib's result is already inverted, so ours is inverted for the comparison. This guards
        // against both of our versions sharing the same mistake.
        ASSERT_EQ(~plain, zlibCrc(Bytes(bytes, bytes + count)));
    }
}
