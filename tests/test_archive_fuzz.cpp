// Regression cases of the archive fuzzer and the small archives that seed it.
// - tests/fixtures/fuzz/archive*: the fuzzer's findings (archive-finding-*; none so far) and
//   small corpus inputs that reach the failure paths (archive-corpus-*: streams that run out,
//   headers damaged by one bit (the checked walk passes over them),
//   damaged blocks, sizes too large, stored data cut short), run again through the fuzz entry
//   point. A sanitizer build (SHOW_SANITIZE=ON) shows memory faults; every build shows crashes
//   and hangs.
// - tests/fixtures/archive/*.rar: small archives composed here, one per kind of content, so the
//   fuzzer starts from every structure. The test checks that the files still match what the
//   composer makes and read back right; SHOW_WRITE_ARCHIVE_FIXTURES=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "fuzz/fuzz_archive.cpp"
#include "tests/support/archivebuilder.h"
#include "tests/support/archivecheck.h"
#include "tests/support/rarstream.h"

using archivebuilder::ArchiveBuilder;
using archivebuilder::Bytes;
using archivebuilder::readFile;
using archivebuilder::toBytes;
using archivecheck::readEntry;
using rarstream::Rar20Writer;

namespace {

const std::string fixtureDir = std::string(SHOW_SOURCE_DIR) + "/tests/fixtures/archive";
const std::string findingsDir = std::string(SHOW_SOURCE_DIR) + "/tests/fixtures/fuzz";

struct FixtureEntry {
    std::string name;
    Bytes bytes;
};

struct Fixture {
    std::string file;
    Bytes archive;
    std::vector<FixtureEntry> entries;
};

// Bytes of audio channels whose weights are still 0 (fewer than 32 bytes each): a channel's
// byte is its previous byte minus the delta.
struct ZeroWeightAudio {
    unsigned char last[4] = {};
    int channel = 0;
    int channels = 1;
    void put(Rar20Writer& w, unsigned delta)
    {
        last[channel] = static_cast<unsigned char>(last[channel] - delta);
        w.audioSymbol(delta, last[channel]);
        channel = (channel + 1) % channels;
    }
};

std::vector<std::uint8_t> audioTable(std::initializer_list<int> deltas)
{
    std::vector<std::uint8_t> lengths(257, 0);
    for (int delta : deltas)
        lengths[delta] = 3;
    lengths[256] = 3;
    return lengths;
}

std::vector<Fixture> makeFixtures()
{
    std::vector<Fixture> fixtures;

    {  // every kind of LZ symbol, a table switch with relative lengths
        Rar20Writer w;
        w.beginEntry(false);
        w.defaultLzTables();
        w.literals("Seed archive for the fuzzer: literals, matches, ");
        w.match(12, 9);
        w.shortMatch(30);
        w.match(40, 0x2100);
        w.oldDistanceMatch(2, 6);
        w.repeatLast();
        w.newLzTables(true);
        w.literals("and after a table switch.");
        w.oldDistanceMatch(4, 20);
        Bytes lz = w.entryOutput();
        fixtures.push_back({"lz.rar", ArchiveBuilder().compressed("lz.txt", w.finishEntry(), lz).bytes,
                            {{"lz.txt", lz}}});
    }
    {  // two audio channels, then back to LZ
        Rar20Writer w;
        w.beginEntry(false);
        w.audioTables({audioTable({1, 2, 3, 5}), audioTable({8, 13, 21, 34})});
        ZeroWeightAudio audio;
        audio.channels = 2;
        for (int i = 0; i < 40; i++)
            audio.put(w, i % 2 == 0 ? 1 + (i / 2) % 3 : (i % 4 == 1 ? 8 : 21));
        w.audioNewTables();
        w.defaultLzTables();
        w.literals("lz after audio");
        w.match(10, 30);
        Bytes bytes = w.entryOutput();
        fixtures.push_back({"audio.rar", ArchiveBuilder().compressed("audio.raw", w.finishEntry(), bytes).bytes,
                            {{"audio.raw", bytes}}});
    }
    {  // a solid chain with a stored entry among it
        Rar20Writer w;
        w.beginEntry(false);
        w.defaultLzTables();
        w.literals("first solid entry, ");
        w.match(20, 7);
        Bytes first = w.entryOutput();
        Bytes firstPacked = w.finishEntry();
        w.beginEntry(true);
        w.match(15, 30);
        w.literals("second");
        Bytes second = w.entryOutput();
        Bytes secondPacked = w.finishEntry();
        Bytes stored = toBytes("stored in between");
        fixtures.push_back({"solid.rar",
                            ArchiveBuilder(0x08)
                                .compressed("one", firstPacked, first)
                                .stored("between", stored)
                                .compressed("two", secondPacked, second, true)
                                .bytes,
                            {{"one", first}, {"between", stored}, {"two", second}}});
    }
    {  // container structure: comment, other blocks, the second marker, a sub block at the end
        Bytes a = toBytes("stored entry one");
        Bytes b = toBytes("stored entry two, after blocks of other types");
        fixtures.push_back({"blocks.rar",
                            ArchiveBuilder(0, toBytes("a comment"), true)
                                .stored("dir\\a.txt", a)
                                .block(0x75, toBytes("xyz"))
                                .block(0x7A, Bytes(4, 0), toBytes("data area"), true)
                                .stored("dir/b.txt", b)
                                .block(0x77, Bytes(6, 0))
                                .bytes,
                            {{"DIR_A.TXT", a}, {"dir\\b.txt", b}}});
    }
    return fixtures;
}

}  // namespace

TEST(ArchiveFuzz, SeedArchivesReadBack)
{
    bool rewrite = std::getenv("SHOW_WRITE_ARCHIVE_FIXTURES") != nullptr;
    if (rewrite)
        std::filesystem::create_directories(fixtureDir);
    for (const Fixture& fixture : makeFixtures()) {
        SCOPED_TRACE(fixture.file);
        std::string path = fixtureDir + "/" + fixture.file;
        if (rewrite)
            archivebuilder::writeFileAt(path, fixture.archive);
        EXPECT_TRUE(readFile(path) == fixture.archive) << "stale fixture: rerun with SHOW_WRITE_ARCHIVE_FIXTURES=1";
        for (const FixtureEntry& entry : fixture.entries) {
            auto outcome = readEntry(path, entry.name);
            ASSERT_TRUE(outcome.ok) << entry.name << ": " << archive::archiveStatusText(outcome.status);
            EXPECT_EQ(outcome.data, entry.bytes) << entry.name;
        }
    }
}

// Every kept finding goes through the fuzz entry point again.
TEST(ArchiveFuzz, FindingsRunClean)
{
    int count = 0;
    if (std::filesystem::is_directory(findingsDir)) {
        for (const auto& item : std::filesystem::directory_iterator(findingsDir)) {
            if (item.path().filename().string().rfind("archive", 0) != 0)
                continue;
            SCOPED_TRACE(item.path().filename().string());
            Bytes input = readFile(item.path().string());
            LLVMFuzzerTestOneInput(input.data(), input.size());
            EXPECT_FALSE(archive::reader.isOpen);
            count++;
        }
    }
    std::printf("%d archive findings replayed\n", count);
    EXPECT_GT(count, 0) << "no archive findings in " << findingsDir;
}
