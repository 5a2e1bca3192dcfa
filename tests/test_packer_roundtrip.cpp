// Round trips: archives made by the packer, written to a temporary directory and read back
// entry by entry through the show's own reader, over a corpus of the kinds of data the show
// packs (samples, images, text) and the edges of the format (empty entries, runs, noise,
// entries longer than the window), stored, compressed and solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "tests/support/tempdir.h"
#include "tools/rarpacker/rarpacker.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

Bytes textBytes(std::size_t count, unsigned seed)
{
    static const char* const words[] = {"the ",    "archive ", "holds ",  "music ", "and ",
                                        "twenty ", "images ",  "packed ", "with ",  "care ",
                                        "while ",  "balls ",   "rise\n",  "fade, ", "cubes "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < count)
        text += words[rng() % 15];
    text.resize(count);
    return Bytes(text.begin(), text.end());
}

// Mono 8-bit samples: a tone that glides, with a little noise.
Bytes samples8(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; i++) {
        phase += 0.02 + 0.015 * std::sin(static_cast<double>(i) * 0.0003);
        bytes[i] = static_cast<unsigned char>(128 + 90 * std::sin(phase) + rng() % 5);
    }
    return bytes;
}

// Stereo 16-bit little-endian samples: four byte lanes of different character.
Bytes samples16Stereo(std::size_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes;
    double phase = 0;
    for (std::size_t i = 0; i < frames; i++) {
        phase += 0.013;
        int left = static_cast<int>(12000 * std::sin(phase)) + static_cast<int>(rng() % 64);
        int right = static_cast<int>(9000 * std::sin(phase * 1.5 + 1)) + static_cast<int>(rng() % 64);
        for (int v : {left, right}) {
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

// A smooth RGB picture with grain, rows of `width` pixels.
Bytes rgbImage(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            bytes.push_back(static_cast<unsigned char>(x * 255 / width));
            bytes.push_back(static_cast<unsigned char>(128 + 100 * std::sin(x * 0.05 + y * 0.03)));
            bytes.push_back(static_cast<unsigned char>((x ^ y) + rng() % 9));
        }
    }
    return bytes;
}

// Grey lettering on black: long runs broken by repeated shapes.
Bytes greyImage(int width, int height)
{
    Bytes bytes(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int cellX = x % 24, cellY = y % 32;
            if (cellY > 4 && cellY < 28 && (cellX == 4 || cellX == 5 || cellY == 16) &&
                (x / 24 + y / 32) % 3 != 0)
                bytes[static_cast<std::size_t>(y) * width + x] =
                    static_cast<unsigned char>(200 + cellY);
        }
    }
    return bytes;
}

// Longer than the window: a structured block, noise, the block again from far back (a
// distance above 0x40000, where the decoder lengthens matches twice), more noise, so that the
// window wraps, and a tail that repeats itself.
Bytes longEntry()
{
    Bytes block = textBytes(200000, 7);
    Bytes bytes = block;
    Bytes noise = randomBytes(600000, 8);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    bytes.insert(bytes.end(), block.begin(), block.end());
    noise = randomBytes(150000, 9);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    for (std::size_t i = 0; i < 200000; i++)
        bytes.push_back(static_cast<unsigned char>(i * i >> 7));
    return bytes;
}

// Noise with copies planted at distances on both sides of each point where the decoder's
// length rules change (0x100/0x101 for old distances, 0x2000, 0x40000) and at the far end of
// the window, each copy followed by a second one at the same distance, which the history codes.
Bytes plantedDistances()
{
    Bytes bytes = randomBytes(1100000, 10);
    const std::uint32_t distances[] = {1, 2, 0xFF, 0x100, 0x101, 0x102, 0x1FFF, 0x2000, 0x2001,
                                       0x3FFFF, 0x40000, 0x40001, 0xFFFF0, 0xFFFFF};
    std::size_t pos = 20000;
    for (std::uint32_t distance : distances) {
        pos = std::max<std::size_t>(pos, distance + 1000);
        for (std::size_t length : {3, 4, 5, 6, 9, 40, 259}) {
            for (int copy = 0; copy < 2; copy++) {
                for (std::size_t i = 0; i < length; i++)
                    bytes[pos + i] = bytes[pos + i - distance];
                pos += length + 1 + copy;
            }
            pos += 50;
        }
    }
    return bytes;
}

const std::vector<PackEntry>& corpus()
{
    static const std::vector<PackEntry> entries = {
        {"empty.bin", {}},
        {"one.bin", {0x5A}},
        {"zeros.bin", Bytes(1 << 20, 0)},
        {"random.bin", randomBytes(1 << 20, 1)},
        {"text.txt", textBytes(150000, 2)},
        {"tone8.raw", samples8(120000, 3)},
        {"stereo16.raw", samples16Stereo(50000, 4)},
        {"picture.raw", rgbImage(256, 128, 5)},
        {"letters.raw", greyImage(256, 128)},
        {"long.bin", longEntry()},
        {"distances.bin", plantedDistances()},
        {"data\\tail.txt", textBytes(999, 6)},
    };
    return entries;
}

// The corpus packed with the default options, shared by the tests that look at it.
const Bytes& compressedCorpus()
{
    static const Bytes archive = packArchive(corpus(), PackOptions());
    return archive;
}

struct Packed {
    TempDir dir;
    std::string path;
    Bytes archive;
};

void toFile(Packed& packed, const Bytes& archive)
{
    packed.archive = archive;
    packed.path = packed.dir.path() + "/test.ac";
    ASSERT_TRUE(writeFileBytes(packed.path, packed.archive));
}

void packToFile(Packed& packed, const std::vector<PackEntry>& entries, const PackOptions& options)
{
    toFile(packed, packArchive(entries, options));
}

void expectEntryReadsBack(const std::string& path, const PackEntry& entry)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    int ok = readArchiveEntry(&data, &size, entry.name.c_str(), path.c_str(), "");
    ASSERT_EQ(ok, 1) << entry.name;
    Bytes got(data, data + size);
    std::free(data);
    ASSERT_EQ(got.size(), entry.data.size()) << entry.name;
    EXPECT_TRUE(got == entry.data) << entry.name << " differs";
}

std::uint32_t read32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct EntryLayout {
    std::size_t dataStart;
    std::uint32_t packedSize;
    unsigned method;
};

// Where each entry's packed data sits: 7-byte marker, 13-byte main header, file headers.
std::vector<EntryLayout> layoutOf(const Bytes& archive)
{
    std::vector<EntryLayout> layout;
    std::size_t at = 20;
    while (at + 32 <= archive.size()) {
        std::size_t headerSize = archive[at + 5] | (archive[at + 6] << 8);
        EntryLayout e{at + headerSize, read32(archive, at + 7), archive[at + 25]};
        layout.push_back(e);
        at += headerSize + e.packedSize;
    }
    return layout;
}

}  // namespace

TEST(PackerRoundTrip, EveryEntryReadsBackInEveryMode)
{
    const std::vector<PackEntry>& entries = corpus();
    struct Mode {
        const char* name;
        bool store, solid;
    };
    const Mode modes[] = {
        {"stored", true, false}, {"compressed", false, false}, {"solid", false, true}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        PackOptions options;
        options.store = mode.store;
        options.solid = mode.solid;
        Packed packed;
        toFile(packed, mode.store || mode.solid ? packArchive(entries, options) : compressedCorpus());
        // Read in reverse so that each solid read has to decode everything before it anew.
        for (std::size_t i = entries.size(); i-- > 0;)
            expectEntryReadsBack(packed.path, entries[i]);
    }
}

namespace {
int stopTestCalls = 0;
bool stopAtOnce()
{
    ++stopTestCalls;
    return true;
}
}  // namespace

// A program that is ending (Escape, a signal) leaves a long decode off instead of finishing it,
// and a later read, once loading goes on, is not answered from that cut-off walk.
TEST(PackerRoundTrip, ADecodeIsLeftOffWhenTheProgramIsEnding)
{
    const std::vector<PackEntry> entries = {{"first.txt", textBytes(4u << 20, 3)},
                                            {"second.txt", textBytes(1u << 20, 4)}};
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "one stream per entry");
        PackOptions options;
        options.solid = solid;
        Packed packed;
        packToFile(packed, entries, options);
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        stopTestCalls = 0;
        {
            const LoadingStopTest stop(stopAtOnce);
            EXPECT_EQ(readArchiveEntry(&data, &size, "second.txt", packed.path.c_str(), ""), 0);
            EXPECT_EQ(data, nullptr);
            EXPECT_STREQ(archiveReadProblem(), "left off: the program is ending");
            EXPECT_GT(stopTestCalls, 0);
        }
        expectEntryReadsBack(packed.path, entries[1]);
        expectEntryReadsBack(packed.path, entries[0]);
    }
}

TEST(PackerRoundTrip, CompressesWhereTheDataAllows)
{
    const std::vector<PackEntry>& entries = corpus();
    std::vector<EntryLayout> layout = layoutOf(compressedCorpus());
    ASSERT_EQ(layout.size(), entries.size());
    struct Expectation {
        const char* name;
        double atMost;  // packed size as a share of the entry's size
    };
    const Expectation expectations[] = {
        {"zeros.bin", 0.001}, {"text.txt", 0.35},   {"tone8.raw", 0.6},
        {"picture.raw", 0.6}, {"letters.raw", 0.05}, {"long.bin", 0.6},
        // noise, less the planted copies
        {"distances.bin", 0.993},
    };
    for (const Expectation& e : expectations) {
        for (std::size_t i = 0; i < entries.size(); i++) {
            if (entries[i].name == e.name) {
                EXPECT_NE(layout[i].method, 0x30u) << e.name;
                EXPECT_LE(layout[i].packedSize, e.atMost * entries[i].data.size()) << e.name;
            }
        }
    }
    // Noise and the tiny entries cost nothing extra: they are stored as they are.
    for (std::size_t i = 0; i < entries.size(); i++) {
        if (entries[i].name == "random.bin" || entries[i].name == "one.bin" ||
            entries[i].name == "empty.bin") {
            EXPECT_EQ(layout[i].method, 0x30u) << entries[i].name;
            EXPECT_EQ(layout[i].packedSize, entries[i].data.size()) << entries[i].name;
        }
    }
}

TEST(PackerRoundTrip, SampleAndImageEntriesUseTheAudioMode)
{
    // The first bit of a compressed entry's data is the audio flag of its first table header.
    const std::vector<PackEntry> entries = {
        {"tone8.raw", samples8(60000, 11)},
        {"picture.raw", rgbImage(128, 128, 12)},
        {"text.txt", textBytes(60000, 13)},
    };
    Packed packed;
    packToFile(packed, entries, PackOptions());
    std::vector<EntryLayout> layout = layoutOf(packed.archive);
    ASSERT_EQ(layout.size(), entries.size());
    const bool expectAudio[] = {true, true, false};
    for (std::size_t i = 0; i < entries.size(); i++) {
        ASSERT_NE(layout[i].method, 0x30u) << entries[i].name;
        bool audioFlag = (packed.archive[layout[i].dataStart] & 0x80) != 0;
        EXPECT_EQ(audioFlag, expectAudio[i]) << entries[i].name;
        expectEntryReadsBack(packed.path, entries[i]);
    }
}

TEST(PackerRoundTrip, SolidEntriesReferToEarlierOnes)
{
    // Each entry repeats much of the one before it, and some entries are empty: the solid
    // stream must carry the window, the distance history and the tables across all of them.
    Bytes base = textBytes(40000, 21);
    Bytes tone = samples8(30000, 22);
    std::vector<PackEntry> entries = {
        {"first.bin", {}},
        {"a.txt", base},
        {"tone.raw", tone},
        {"between.bin", {}},
        {"a-again.txt", base},
        {"mixed.bin", {}},
        {"tone-again.raw", tone},
        {"last.bin", {7}},
    };
    entries[5].data.insert(entries[5].data.end(), tone.begin(), tone.begin() + 5000);
    entries[5].data.insert(entries[5].data.end(), base.begin() + 100, base.begin() + 9000);
    PackOptions options;
    options.solid = true;
    Packed packed;
    packToFile(packed, entries, options);
    std::vector<EntryLayout> layout = layoutOf(packed.archive);
    ASSERT_EQ(layout.size(), entries.size());
    // Repeats of an earlier entry cost next to nothing.
    EXPECT_LT(layout[4].packedSize, 100u);
    EXPECT_LT(layout[6].packedSize, 100u);
    for (std::size_t i = entries.size(); i-- > 0;)
        expectEntryReadsBack(packed.path, entries[i]);
}

TEST(PackerRoundTrip, ManyEntriesInOneArchive)
{
    std::vector<PackEntry> entries;
    for (int i = 0; i < 60; i++) {
        Bytes data;
        switch (i % 4) {
        case 0: data = textBytes(static_cast<std::size_t>(100 + i * 37), static_cast<unsigned>(i)); break;
        case 1: data = samples8(static_cast<std::size_t>(2000 + i * 11), static_cast<unsigned>(i)); break;
        case 2: data = randomBytes(static_cast<std::size_t>(i), static_cast<unsigned>(i)); break;
        default: data = Bytes(static_cast<std::size_t>(i * 50), static_cast<unsigned char>(i)); break;
        }
        entries.push_back({"entry" + std::to_string(i) + ".dat", data});
    }
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "not solid");
        PackOptions options;
        options.solid = solid;
        Packed packed;
        packToFile(packed, entries, options);
        for (const PackEntry& entry : entries)
            expectEntryReadsBack(packed.path, entry);
    }
}
