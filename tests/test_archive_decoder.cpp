// The RAR 2.0 decoder, case by case: streams composed with the test bit writer, wrapped into
// archives and read back through readArchiveEntry. Where the composer's own model of the output
// would only repeat the decoder's rules, a case states its expected bytes by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "tests/support/archivebuilder.h"
#include "tests/support/archivecheck.h"
#include "tests/support/rarstream.h"

using archivebuilder::ArchiveBuilder;
using archivebuilder::Bytes;
using archivebuilder::writeFile;
using archivecheck::readEntry;
using rarstream::Rar20Writer;
using rarstream::uniformLengths;

namespace {

// One compressed entry named "e" in an archive of its own.
std::string singleEntryArchive(const std::string& file, const Bytes& packed, const Bytes& unpacked)
{
    return writeFile(file, ArchiveBuilder().compressed("e", packed, unpacked).bytes);
}

// Composes a stream after the default tables and checks that it decodes to the composer's model.
void expectRoundTrip(const std::string& what, const std::function<void(Rar20Writer&)>& compose)
{
    SCOPED_TRACE(what);
    Rar20Writer writer;
    writer.beginEntry(false);
    writer.defaultLzTables();
    compose(writer);
    Bytes expected = writer.entryOutput();
    auto outcome = readEntry(singleEntryArchive("roundtrip.rar", writer.finishEntry(), expected), "e");
    ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
    EXPECT_EQ(outcome.data, expected);
}

Bytes randomBytes(std::mt19937& random, std::size_t count)
{
    Bytes bytes(count);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Appends `length` bytes copied from `distance` back, zeros before the first byte.
void copyBack(Bytes& bytes, std::uint32_t length, std::uint32_t distance)
{
    for (std::uint32_t i = 0; i < length; i++) {
        std::size_t at = bytes.size();
        bytes.push_back(at >= distance ? bytes[at - distance] : 0);
    }
}

// Code lengths of an audio channel table with one delta and the table switch, one bit each.
std::vector<std::uint8_t> audioChannel(int delta)
{
    std::vector<std::uint8_t> lengths(257, 0);
    lengths[delta] = 1;
    lengths[256] = 1;
    return lengths;
}

}  // namespace

TEST(ArchiveDecoder, LiteralsMatchesAndTableSwitches)
{
    std::mt19937 random(1);
    const struct {
        const char* what;
        std::function<void(Rar20Writer&)> compose;
    } cases[] = {
        {"literals", [](Rar20Writer& w) { w.literals("hello, world"); }},
        {"distance 1 repeats the last byte", [](Rar20Writer& w) { w.literal('x'); w.match(10, 1); }},
        {"distance below the length repeats the last bytes",
         [](Rar20Writer& w) { w.literals("abc"); w.match(200, 3); }},
        {"a match before the first byte copies zeros",
         [](Rar20Writer& w) { w.match(5, 100); w.literals("z"); w.match(258, 0x100000); }},
        {"every short distance code at both ends",
         [&](Rar20Writer& w) {
             for (unsigned char b : randomBytes(random, 300))
                 w.literal(b);
             for (std::uint32_t d : {1, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 192, 193, 256})
                 w.shortMatch(d);
         }},
        {"every length code",
         [&](Rar20Writer& w) {
             for (unsigned char b : randomBytes(random, 300))
                 w.literal(b);
             for (std::uint32_t length = 3; length <= 258; length++)
                 w.match(length, 1 + random() % 300);
         }},
        {"every distance code at both ends",
         [&](Rar20Writer& w) {
             for (unsigned char b : randomBytes(random, 3000))
                 w.literal(b);
             for (int d = 0; d < 48; d++) {
                 w.match(5, rarstream::distanceBases[d] + 1);
                 w.match(5, rarstream::distanceBases[d] + (1u << rarstream::distanceExtraBits[d]));
             }
         }},
        {"repeat of the last match",
         [](Rar20Writer& w) { w.literals("abcdef"); w.match(4, 3); w.repeatLast(); w.repeatLast(); }},
        {"old distances of every age",
         [](Rar20Writer& w) {
             w.literals("0123456789abcdefghijklmnopqrstuvwxyz");
             w.match(3, 5);
             w.match(4, 9);
             w.match(5, 20);
             w.match(6, 30);
             for (int age : {1, 2, 3, 4, 4, 2, 3, 1})
                 w.oldDistanceMatch(age, 7);
         }},
        {"table switch in the middle",
         [](Rar20Writer& w) {
             w.literals("before");
             w.match(4, 2);
             w.newLzTables();
             w.literals("after");
             w.oldDistanceMatch(1, 5);
         }},
        {"table switch with lengths relative to the previous ones",
         [&](Rar20Writer& w) {
             w.literals("before");
             w.literalSymbol(269);
             std::vector<std::uint64_t> counts(298, 1);
             for (int i = 0; i < 298; i++)
                 counts[i] = 1 + random() % 1000;
             w.lzTables(bitwriter::huffmanLengths(counts), uniformLengths(48, 6),
                        uniformLengths(28, 5), true);
             w.literals("after the switch");
             w.match(7, 3);
         }},
        {"bit 14 with all deltas 0 keeps the tables",
         [](Rar20Writer& w) {
             w.literals("same");
             w.newLzTables(true);
             w.literals("tables");
         }},
    };
    for (const auto& c : cases)
        expectRoundTrip(c.what, c.compose);
}

// After matches at distances 5, 17, 33 and 9, symbols 257..260 select 9, 33, 17 and 5; the
// selected distance is then the newest, so a following 257 selects it again.
TEST(ArchiveDecoder, DistanceHistoryOrder)
{
    const struct {
        int symbol;
        std::uint32_t distance;
    } cases[] = {{257, 9}, {258, 33}, {259, 17}, {260, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        Rar20Writer w;
        w.beginEntry(false);
        w.defaultLzTables();
        w.literals("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        for (std::uint32_t d : {5, 17, 33, 9})
            w.match(3, d);
        Bytes expected = w.entryOutput();
        for (int repeat = 0; repeat < 2; repeat++) {
            w.literalSymbol(repeat == 0 ? c.symbol : 257);
            w.repeatSymbol(0);  // length 2
            copyBack(expected, 2, c.distance);
        }
        w.literals("!");
        expected.push_back('!');
        auto outcome = readEntry(singleEntryArchive("history.rar", w.finishEntry(), expected), "e");
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        EXPECT_EQ(outcome.data, expected);
    }
}

// Lengths grow by one from distance 0x2000 and again from 0x40000; after an old-distance symbol
// also from 0x101. Each row states the length the distance gives a coded base length.
TEST(ArchiveDecoder, LengthStepsByDistance)
{
    const struct {
        bool oldDistance;  // symbol 257 (base length 2) after a match at the distance; else 270
        std::uint32_t distance;
        std::uint32_t length;
    } cases[] = {
        {false, 0x100, 3},   {false, 0x101, 3},   {false, 0x1FFF, 3}, {false, 0x2000, 4},
        {false, 0x3FFFF, 4}, {false, 0x40000, 5}, {false, 0xFFFFF, 5}, {false, 0x100000, 5},
        {true, 0x100, 2},    {true, 0x101, 3},    {true, 0x1FFF, 3},   {true, 0x2000, 4},
        {true, 0x3FFFF, 4},  {true, 0x40000, 5},  {true, 0x100000, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldDistance ? "old " : "new ") + std::to_string(c.distance));
        Rar20Writer w;
        w.beginEntry(false);
        w.defaultLzTables();
        w.literals("XY");
        Bytes expected = w.entryOutput();
        if (c.oldDistance) {
            w.match(10, c.distance);
            copyBack(expected, 10, c.distance);
            w.literalSymbol(257);
            w.repeatSymbol(0);
        } else {
            int d = 0;
            while (d < 47 && rarstream::distanceBases[d + 1] <= c.distance - 1)
                d++;
            w.literalSymbol(270);
            w.distanceSymbol(d);
            w.bits.put(c.distance - 1 - rarstream::distanceBases[d], rarstream::distanceExtraBits[d]);
        }
        copyBack(expected, c.length, c.distance);
        w.literals("Z");
        expected.push_back('Z');
        auto outcome = readEntry(singleEntryArchive("steps.rar", w.finishEntry(), expected), "e");
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        EXPECT_EQ(outcome.data, expected);
    }
}

// Hand-written table headers: runs that reach past the end stop there and the next field is
// read normally; bit 14 adds each delta to the previous length modulo 16, while runs write
// their values as they stand. The lengths the decoder ends with are checked directly.
TEST(ArchiveDecoder, TableHeaderRuns)
{
    // Final lengths of every case: only 'Q' and 'R' have codes (one bit each), plus whatever
    // the case puts at the end of the repeat table.
    auto qrLengths = [] {
        std::vector<std::uint8_t> lengths(374, 0);
        lengths['Q'] = 1;
        lengths['R'] = 1;
        return lengths;
    };
    // Code-length code: symbols 1, 4, 8, 16, 17 and 18 with three bits each.
    std::vector<std::uint8_t> codeLengths(19, 0);
    for (int s : {1, 4, 8, 16, 17, 18})
        codeLengths[s] = 3;
    auto zeros18 = [](Rar20Writer& w, int count) {  // count 11..138
        w.lengthSymbol(18);
        w.bits.put(count - 11, 7);
    };
    auto zeros17 = [](Rar20Writer& w, int count) {  // count 3..10
        w.lengthSymbol(17);
        w.bits.put(count - 3, 3);
    };
    // 81 zeros, then 'Q' and 'R'; 291 positions are left.
    auto startQR = [&](Rar20Writer& w, bool keep) {
        w.tableHeaderStart(false, keep, 1, codeLengths);
        zeros18(w, 81);
        w.lengthSymbol(keep ? 8 : 1);  // with bit 14 after 9-bit lengths: (9 + 8) & 15 = 1
        w.lengthSymbol(keep ? 8 : 1);
    };
    const struct {
        const char* what;
        bool afterDefaultTables;  // a first header with 9/6/5-bit lengths, then symbol 269
        std::function<void(Rar20Writer&)> header;
        std::function<void(std::vector<std::uint8_t>&)> finalLengths;
    } cases[] = {
        {"zero run of 18 past the end", false,
         [&](Rar20Writer& w) {
             startQR(w, false);
             zeros18(w, 138);
             zeros18(w, 138);
             zeros18(w, 138);  // 123 past the end
         },
         nullptr},
        {"zero run of 17 past the end", false,
         [&](Rar20Writer& w) {
             startQR(w, false);
             zeros18(w, 138);
             zeros18(w, 138);
             zeros17(w, 10);
             zeros17(w, 10);  // 5 past the end
         },
         nullptr},
        {"repeat of 16 past the end", false,
         [&](Rar20Writer& w) {
             startQR(w, false);
             zeros18(w, 138);
             zeros18(w, 138);
             zeros18(w, 12);
             w.lengthSymbol(4);  // position 371
             w.lengthSymbol(16);
             w.bits.put(3, 2);   // six repeats, two fit
         },
         [](std::vector<std::uint8_t>& lengths) { lengths[371] = lengths[372] = lengths[373] = 4; }},
        {"repeat at the first position repeats 0", false,
         [&](Rar20Writer& w) {
             w.tableHeaderStart(false, false, 1, codeLengths);
             w.lengthSymbol(16);
             w.bits.put(0, 2);  // three
             zeros18(w, 78);
             w.lengthSymbol(1);
             w.lengthSymbol(1);
             zeros18(w, 138);
             zeros18(w, 138);
             zeros18(w, 15);
         },
         nullptr},
        {"bit 14: deltas modulo 16, runs as they stand", true,
         [&](Rar20Writer& w) {
             startQR(w, true);
             zeros18(w, 138);
             zeros18(w, 138);
             zeros18(w, 15);
         },
         nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rar20Writer w;
        w.beginEntry(false);
        if (c.afterDefaultTables) {
            w.defaultLzTables();
            w.literals("9 bits");
            w.literalSymbol(269);
        }
        c.header(w);
        std::vector<std::uint8_t> lengths = qrLengths();
        if (c.finalLengths)
            c.finalLengths(lengths);
        w.adoptLzTables(lengths);
        w.literals("QRRQRQQQ");
        Bytes expected = w.entryOutput();
        auto outcome = readEntry(
            singleEntryArchive("runs" + std::to_string(index++) + ".rar", w.finishEntry(), expected), "e");
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        EXPECT_EQ(outcome.data, expected);
        EXPECT_TRUE(std::equal(lengths.begin(), lengths.end(), archive::decoder.previousLengths));
    }
}

// With only 'C' (1 bit) and 'D' (2 bits) the code leaves 11 unassigned: fifteen one-bits reach
// length 15 and an index beyond the alphabet, which decodes as the first symbol, 'C'.
TEST(ArchiveDecoder, IndexPastTheAlphabetDecodesAsTheFirstSymbol)
{
    std::vector<std::uint8_t> lengths(374, 0);
    lengths['C'] = 1;
    lengths['D'] = 2;
    Rar20Writer w;
    w.beginEntry(false);
    w.tableHeader(false, false, 1, lengths);
    w.literal('D');
    w.bits.put(0x7FFF, 15);
    w.literal('C');
    w.literal('D');
    Bytes expected = {'D', 'C', 'C', 'D'};
    auto outcome = readEntry(singleEntryArchive("pastalphabet.rar", w.finishEntry(), expected), "e");
    ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
    EXPECT_EQ(outcome.data, expected);
}

// Symbol 256 right after the reset copies nothing (the last length is 0) but still pushes the
// last distance (0) into the history.
TEST(ArchiveDecoder, RepeatBeforeAnyMatch)
{
    Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    w.repeatLast();
    w.literals("a");
    auto outcome = readEntry(singleEntryArchive("repeatfirst.rar", w.finishEntry(), {'a'}), "e");
    ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
    EXPECT_EQ(outcome.data, Bytes{'a'});
    EXPECT_EQ(archive::decoder.oldDistanceIndex, 1u);
    EXPECT_EQ(archive::decoder.lastLength, 0u);
}

// With zero weights a channel's byte is its last byte minus the delta, so each channel's own
// sequence shows which channel decoded a byte. Three channels decode two bytes; a switch to two
// channels starts again at channel 0, a switch to four keeps channel 2.
TEST(ArchiveDecoder, AudioChannelsInterleaveAndSwitch)
{
    const struct {
        const char* what;
        int newChannels;
        std::vector<std::pair<int, unsigned char>> after;  // delta, byte
    } cases[] = {
        {"to two channels", 2, {{40, 256 - 50}, {50, 256 - 70}, {40, 256 - 90}}},
        {"to four channels", 4, {{60, 256 - 60}, {70, 256 - 70}, {40, 256 - 50}, {50, 256 - 70}}},
        {"to one channel", 1, {{40, 256 - 50}, {40, 256 - 90}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rar20Writer w;
        w.beginEntry(false);
        w.audioTables({audioChannel(10), audioChannel(20), audioChannel(30)});
        w.audioSymbol(10, 256 - 10);
        w.audioSymbol(20, 256 - 20);
        w.audioNewTables();
        std::vector<std::vector<std::uint8_t>> tables;
        for (int channel = 0; channel < c.newChannels; channel++)
            tables.push_back(audioChannel(40 + 10 * channel));
        w.audioTables(tables);
        for (auto [delta, byte] : c.after)
            w.audioSymbol(delta, byte);
        // Back to LZ mode: literals follow the audio bytes.
        w.audioNewTables();
        w.defaultLzTables();
        w.literals("lz");
        Bytes expected = w.entryOutput();
        auto outcome = readEntry(singleEntryArchive("channels.rar", w.finishEntry(), expected), "e");
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        EXPECT_EQ(outcome.data, expected);
    }
}

// One channel, delta 1 throughout. With zero weights bytes 1..32 are 255, 254, ..., 224. The
// error sums of those 32 bytes are smallest at index 2 (225, tied with index 10, and the earlier
// wins), so on the 32nd byte weight1 rises to 1, and byte 33 is (8 * -32 - 1) >> 3 - 1 = 222
// instead of 223.
TEST(ArchiveDecoder, AudioWeightsMoveOnThe32ndByte)
{
    Rar20Writer w;
    w.beginEntry(false);
    w.audioTables({audioChannel(1)});
    for (int k = 1; k <= 32; k++)
        w.audioSymbol(1, static_cast<unsigned char>(256 - k));
    w.audioSymbol(1, 222);
    Bytes expected = w.entryOutput();
    auto outcome = readEntry(singleEntryArchive("weights.rar", w.finishEntry(), expected), "e");
    ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
    EXPECT_EQ(outcome.data, expected);
    EXPECT_EQ(archive::decoder.audioStates[0].weight1, 1);
    EXPECT_EQ(archive::decoder.audioStates[0].byteCount, 33u);
}

// One predictor step on a prepared channel state.
TEST(ArchiveDecoder, AudioPredictorStep)
{
    using archive::AudioChannelState;
    struct Case {
        const char* what;
        AudioChannelState before;
        std::int32_t channelDelta;
        std::uint32_t delta;
        unsigned char out;
        AudioChannelState after;  // fields compared: weights, deltas, sums, byteCount, lastByte
    };
    auto state = [](std::initializer_list<std::int32_t> weights, std::int32_t lastByte,
                    std::uint32_t byteCount) {
        AudioChannelState s{};
        std::int32_t* w[5] = {&s.weight1, &s.weight2, &s.weight3, &s.weight4, &s.weight5};
        int i = 0;
        for (std::int32_t value : weights)
            *w[i++] = value;
        s.lastByte = lastByte;
        s.byteCount = byteCount;
        return s;
    };
    auto sums = [](AudioChannelState s, std::initializer_list<std::uint32_t> values) {
        std::copy(values.begin(), values.end(), s.errorSums);
        return s;
    };
    // The full formula: weights 1..5, deltas before the step lastDelta 3, delta1 2, delta2 1,
    // delta3 -1; channelDelta -2; lastByte 100. New deltas 3, 1, 1, -1; the sum is
    // 800 + 3 + 2 + 3 - 4 - 10 = 794, >> 3 = 99; out = 99 - 5 = 94; e = 40.
    AudioChannelState full = state({1, 2, 3, 4, 5}, 100, 0);
    full.lastDelta = 3;
    full.delta1 = 2;
    full.delta2 = 1;
    full.delta3 = -1;
    AudioChannelState fullAfter = sums(state({1, 2, 3, 4, 5}, 94, 1),
                                       {40, 37, 43, 39, 41, 39, 41, 41, 39, 42, 38});
    fullAfter.delta1 = 3;
    fullAfter.delta2 = 1;
    fullAfter.delta3 = 1;
    fullAfter.delta4 = -1;
    fullAfter.lastDelta = -6;
    // A negative sum shifts arithmetically: lastByte -3 gives a prediction of 253; delta 0x80
    // reads as -128 for the error (e = -1024): out 125, last delta 128 read as -128.
    AudioChannelState negativeAfter = sums(state({}, 125, 1), {});
    negativeAfter.lastDelta = -128;
    for (std::uint32_t& sum : negativeAfter.errorSums)
        sum = 1024;

    // The 32nd byte: with all deltas 0 the step adds nothing to the sums, so the prepared sums
    // choose the weight to move.
    auto at32 = [&](std::initializer_list<std::int32_t> weights, std::initializer_list<std::uint32_t> errorSums) {
        return sums(state(weights, 0, 31), errorSums);
    };
    auto after32 = [&](std::initializer_list<std::int32_t> weights) { return state(weights, 0, 32); };
    const std::uint32_t big = 100;
    const std::vector<Case> cases = {
        {"full formula", full, -2, 5, 94, fullAfter},
        {"negative sum", state({}, -3, 0), 0, 0x80, 125, negativeAfter},
        {"all sums equal: index 0, nothing moves", at32({3, 3, 3, 3, 3}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}),
         0, 0, 0, after32({3, 3, 3, 3, 3})},
        {"tie: the earlier index wins",
         at32({}, {big, big, big, 0, big, 0, big, big, big, big, big}), 0, 0, 0, after32({0, -1})},
        {"index 1 lowers weight1 down to -17",
         at32({-16}, {big, 0, big, big, big, big, big, big, big, big, big}), 0, 0, 0, after32({-17})},
        {"not below -17", at32({-17}, {big, 0, big, big, big, big, big, big, big, big, big}), 0, 0,
         0, after32({-17})},
        {"index 2 raises weight1 up to 16",
         at32({15}, {big, big, 0, big, big, big, big, big, big, big, big}), 0, 0, 0, after32({16})},
        {"not above 16", at32({16}, {big, big, 0, big, big, big, big, big, big, big, big}), 0, 0, 0,
         after32({16})},
        {"index 9 lowers weight5", at32({}, {big, big, big, big, big, big, big, big, big, 0, big}),
         0, 0, 0, after32({0, 0, 0, 0, -1})},
        {"index 10 raises weight5", at32({}, {big, big, big, big, big, big, big, big, big, big, 0}),
         0, 0, 0, after32({0, 0, 0, 0, 1})},
        {"index 8 raises weight4", at32({}, {big, big, big, big, big, big, big, big, 0, big, big}),
         0, 0, 0, after32({0, 0, 0, 1})},
        {"sums compare unsigned",
         at32({}, {0x80000000u, ~0u, ~0u, ~0u, 0x7FFFFFFFu, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}), 0, 0, 0,
         after32({0, 1})},
        {"the 31st byte moves nothing",
         sums(state({}, 0, 30), {big, 0, big, big, big, big, big, big, big, big, big}), 0, 0, 0,
         sums(state({}, 0, 31), {big, 0, big, big, big, big, big, big, big, big, big})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        archive::decoder.currentChannel = 1;
        archive::decoder.audioStates[1] = c.before;
        archive::decoder.channelDelta = c.channelDelta;
        EXPECT_EQ(archive::decodeAudioByte(c.delta), c.out);
        const AudioChannelState& s = archive::decoder.audioStates[1];
        const AudioChannelState& e = c.after;
        EXPECT_EQ(std::vector<std::int32_t>({s.weight1, s.weight2, s.weight3, s.weight4, s.weight5}),
                  std::vector<std::int32_t>({e.weight1, e.weight2, e.weight3, e.weight4, e.weight5}));
        EXPECT_EQ(std::vector<std::int32_t>({s.delta1, s.delta2, s.delta3, s.delta4, s.lastDelta}),
                  std::vector<std::int32_t>({e.delta1, e.delta2, e.delta3, e.delta4, e.lastDelta}));
        EXPECT_TRUE(std::equal(s.errorSums, s.errorSums + 11, e.errorSums));
        EXPECT_EQ(s.byteCount, e.byteCount);
        EXPECT_EQ(s.lastByte & 0xFF, e.lastByte & 0xFF);
        EXPECT_EQ(archive::decoder.channelDelta, s.lastDelta);
    }
}

// Several MiB through the 1 MiB window: literals, matches at any distance up to the whole
// window, old distances, repeats and table switches, delivered across many wraps.
TEST(ArchiveDecoder, LongEntryAcrossWindowWraps)
{
    std::mt19937 random(2024);
    Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    const std::size_t target = 3 * 0x100000 + 12345;
    while (w.output.size() < target) {
        std::size_t produced = w.output.size();
        std::uint32_t pick = random() % 100;
        if (pick < 30 || produced < 300) {
            for (int i = random() % 20; i >= 0; i--)
                w.literal(static_cast<unsigned char>(random() % 40 + 'A'));
        } else if (pick < 75) {
            std::uint32_t farthest = static_cast<std::uint32_t>(std::min<std::size_t>(produced, 0x100000));
            std::uint32_t distance = pick < 50 ? 1 + random() % std::min<std::uint32_t>(farthest, 5000)
                                               : 1 + random() % farthest;
            if (pick == 74)
                distance = 0x100000;  // the whole window: the byte written 1 MiB ago
            if (pick == 73 && produced >= 0x100000)
                distance = 0x100000 - 1 - random() % 9;  // a source just ahead in the window
            w.match(5 + random() % 250, distance);
        } else if (pick < 90) {
            w.oldDistanceMatch(1 + random() % 4, 5 + random() % 200);
        } else if (pick < 95) {
            w.shortMatch(1 + random() % 256);
        } else if (pick < 99) {
            w.repeatLast();
        } else {
            w.newLzTables(random() % 2 == 0);
        }
    }
    Bytes expected = w.entryOutput();
    auto outcome = readEntry(singleEntryArchive("long.rar", w.finishEntry(), expected), "e");
    ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
    ASSERT_EQ(outcome.data.size(), expected.size());
    EXPECT_TRUE(outcome.data == expected);
}

// A solid archive: the first entry ends with a table switch that the second uses; a stored
// entry between them stays out of the window; the third refers back into the first two.
TEST(ArchiveDecoder, SolidChain)
{
    std::mt19937 random(5);
    Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    w.literals("The first entry of the solid archive. ");
    for (unsigned char b : randomBytes(random, 5000))
        w.literal(b);
    std::vector<std::uint64_t> counts(298, 0);
    for (int s = 'a'; s <= 'z'; s++)
        counts[s] = 10 + s;
    for (int s = 256; s < 298; s++)
        counts[s] = 5;
    w.literalSymbol(269);
    w.lzTables(bitwriter::huffmanLengths(counts), uniformLengths(48, 6), uniformLengths(28, 5));
    Bytes first = w.entryOutput();
    Bytes firstPacked = w.finishEntry();

    w.beginEntry(true);
    w.literals("second");
    w.match(30, 100);
    w.oldDistanceMatch(1, 10);
    Bytes second = w.entryOutput();
    Bytes secondPacked = w.finishEntry();

    w.beginEntry(true);
    w.match(40, static_cast<std::uint32_t>(second.size() + 2000));  // inside the first entry
    w.match(6, 40 + 3);                                              // inside the second
    w.repeatLast();
    w.literals("third");
    Bytes third = w.entryOutput();
    Bytes thirdPacked = w.finishEntry();

    const Bytes storedBytes = archivebuilder::toBytes("stored among solid entries");
    std::string path = writeFile("solid.rar", ArchiveBuilder(0x08)
                                                  .compressed("one", firstPacked, first)
                                                  .stored("between", storedBytes)
                                                  .compressed("two", secondPacked, second, true)
                                                  .compressed("three", thirdPacked, third, true)
                                                  .bytes);
    const struct {
        const char* name;
        const Bytes& bytes;
    } reads[] = {{"three", third}, {"two", second}, {"between", storedBytes}, {"one", first}, {"three", third}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        auto outcome = readEntry(path, r.name);
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        EXPECT_EQ(outcome.data, r.bytes);
    }

    // From a file, one call per entry in any order decodes each compressed entry once in all,
    // not once per call with every entry before it (that would be 3 + 2 + 1 + 1 here).
    const std::string once = writeFile("solid-once.rar", archivebuilder::readFile(path));
    const std::uint64_t decodedBefore = archive::reader.entriesDecoded;
    for (const auto& r : {reads[0], reads[1], reads[3], reads[2]}) {
        SCOPED_TRACE(r.name);
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(readArchiveEntry(&data, &size, r.name, once.c_str(), ""), 1);
        EXPECT_EQ(Bytes(data, data + size), r.bytes);
        std::free(data);
        EXPECT_FALSE(archive::reader.isOpen);
    }
    EXPECT_EQ(archive::reader.entriesDecoded - decodedBefore, 3u);
    // Nothing kept: calls in the archive's order still go on from where the last one stopped.
    const std::size_t budget = archive::solidKeptBudget;
    archive::solidKeptBudget = 0;
    const std::string forward = writeFile("solid-forward.rar", archivebuilder::readFile(path));
    const std::uint64_t forwardBefore = archive::reader.entriesDecoded;
    for (const auto& r : {reads[3], reads[2], reads[1], reads[0]}) {
        SCOPED_TRACE(r.name);
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(readArchiveEntry(&data, &size, r.name, forward.c_str(), ""), 1);
        EXPECT_EQ(Bytes(data, data + size), r.bytes);
        std::free(data);
    }
    archive::solidKeptBudget = budget;
    EXPECT_EQ(archive::reader.entriesDecoded - forwardBefore, 3u);

    // Whatever the order of the calls, repeats and absent names included, and with a damaged
    // entry in the chain, a file answers as its bytes read from the start do (readEntry compares
    // the two).
    const Bytes whole = archivebuilder::readFile(path);
    Bytes damaged = whole;
    damaged[whole.size() - thirdPacked.size() - 40] ^= 0x5A;  // inside "two"'s packed data
    const char* names[] = {"one", "between", "two", "three", "absent", "TWO"};
    std::mt19937 order(36);
    for (int round = 0; round < 8; round++) {
        const Bytes& archiveBytes = round % 2 == 0 ? whole : damaged;
        const std::string copy = writeFile("solid-order" + std::to_string(round) + ".rar", archiveBytes);
        // The calls on the file one after another, as the show makes them; then each compared
        // with the same call on the bytes.
        if (round >= 4)
            archive::solidKeptBudget = 0;
        std::vector<const char*> asked;
        std::vector<std::pair<int, Bytes>> answers;
        for (int call = 0; call < 12; call++) {
            asked.push_back(names[order() % 6]);
            unsigned char* data = nullptr;
            std::uint32_t size = 0;
            const int ok = readArchiveEntry(&data, &size, asked.back(), copy.c_str(), "");
            answers.push_back({ok == 1 ? 0 : int(archive::reader.status), Bytes(data, data + size)});
            std::free(data);
        }
        archive::solidKeptBudget = budget;
        for (std::size_t call = 0; call < asked.size(); call++) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", call " +
                         std::to_string(call) + ": " + asked[call]);
            unsigned char* data = nullptr;
            std::uint32_t size = 0;
            const int ok = archive::readArchiveEntryFromBytes(&data, &size, asked[call],
                                                              archiveBytes.data(), archiveBytes.size());
            EXPECT_EQ(answers[call].first, ok == 1 ? 0 : int(archive::reader.status));
            EXPECT_EQ(answers[call].second, Bytes(data, data + size));
            std::free(data);
        }
    }
}

// In a solid archive the entries before the wanted one are only checked for their version: one
// flagged encrypted still goes through the decoder (or, stored, is passed over), and the entry
// after it reads; asked for itself, it is refused.
TEST(ArchiveDecoder, EncryptedFlagRefusesOnlyTheWantedEntry)
{
    Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    w.literals("an entry flagged encrypted, its bytes as they stand");
    Bytes first = w.entryOutput();
    Bytes firstPacked = w.finishEntry();
    w.beginEntry(true);
    w.match(20, static_cast<std::uint32_t>(first.size()));  // back into the first entry
    Bytes second = w.entryOutput();
    Bytes secondPacked = w.finishEntry();

    archivebuilder::FileEntry encrypted = archivebuilder::compressedEntry("one", firstPacked, first);
    encrypted.flags |= 0x04;
    archivebuilder::FileEntry storedEncrypted = archivebuilder::storedEntry("between", first);
    storedEncrypted.flags |= 0x04;
    std::string path = writeFile("encrypted-solid.rar", ArchiveBuilder(0x08)
                                                            .add(encrypted)
                                                            .add(storedEncrypted)
                                                            .compressed("two", secondPacked, second, true)
                                                            .bytes);
    auto outcome = readEntry(path, "two");
    ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
    EXPECT_EQ(outcome.data, second);
    for (const char* name : {"one", "between"})
        EXPECT_EQ(readEntry(path, name).status, archive::archiveEncrypted) << name;
}

// An entry flagged solid that is the first one decoded in its call starts from a reset decoder
// and reads its own tables, whatever an earlier call left behind.
TEST(ArchiveDecoder, SolidFlagOnTheFirstDecodedEntry)
{
    Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    w.literals("flagged solid, yet first");
    w.match(12, 7);
    Bytes expected = w.entryOutput();
    std::string path = writeFile("firstsolid.rar",
                                 ArchiveBuilder().compressed("e", w.finishEntry(), expected, true).bytes);
    std::mt19937 random(9);
    Rar20Writer other;
    other.beginEntry(false);
    other.audioTables({audioChannel(3), audioChannel(4)});
    other.audioSymbol(3, 253);
    std::string otherPath = singleEntryArchive("other.rar", other.finishEntry(), other.entryOutput());
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(readEntry(otherPath, "e").ok);
        auto outcome = readEntry(path, "e");
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        EXPECT_EQ(outcome.data, expected);
    }
}

// A table switch right after an entry's last symbol is applied by the look-ahead even when the
// bit input's last refill found no more packed data. Entry one is literals and a short table
// header for 'Q' and 'R'; its length varies over the point where the second refill comes after
// the end of the packed data. The solid entry two decodes only with those tables.
TEST(ArchiveDecoder, TableSwitchAfterTheLastSymbolBeyondTheLastRefill)
{
    std::vector<std::uint8_t> qr(374, 0);
    qr['Q'] = qr['R'] = 1;
    std::vector<std::uint8_t> codeLengths(19, 0);
    codeLengths[1] = codeLengths[18] = 1;
    std::mt19937 random(11);
    Bytes literalRun = randomBytes(random, 20000);
    for (std::size_t literals = 14250; literals < 14330; literals++) {
        SCOPED_TRACE(literals);
        Rar20Writer w;
        w.beginEntry(false);
        w.defaultLzTables();
        for (std::size_t i = 0; i < literals; i++)
            w.literal(literalRun[i]);
        w.literalSymbol(269);
        w.tableHeaderStart(false, false, 1, codeLengths);
        w.lengthSymbol(18);
        w.bits.put(81 - 11, 7);
        w.lengthSymbol(1);
        w.lengthSymbol(1);
        for (int run : {138, 138, 15}) {
            w.lengthSymbol(18);
            w.bits.put(run - 11, 7);
        }
        w.adoptLzTables(qr);
        Bytes first = w.entryOutput();
        Bytes firstPacked = w.finishEntry();
        w.beginEntry(true);
        w.literals("QRQQRRRQ");
        Bytes second = w.entryOutput();
        std::string path = writeFile("lookahead.rar", ArchiveBuilder(0x08)
                                                          .compressed("one", firstPacked, first)
                                                          .compressed("two", w.finishEntry(), second, true)
                                                          .bytes);
        auto outcome = readEntry(path, "two");
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status) << ", packed "
                                << firstPacked.size();
        EXPECT_EQ(outcome.data, second);
    }
}

// A last match that runs past unpackedSize leaves the entry short of its last delivery: it
// fails as an overrun; the same stream read with its true size succeeds.
TEST(ArchiveDecoder, LastMatchOverflowingTheEntry)
{
    Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    w.literals("abc");
    w.match(4, 3);
    Bytes full = w.entryOutput();  // 7 bytes
    Bytes packed = w.finishEntry();
    Bytes cut(full.begin(), full.end() - 1);
    archivebuilder::FileEntry shortEntry = archivebuilder::compressedEntry("e", packed, cut);
    auto outcome = readEntry(writeFile("overflow.rar", ArchiveBuilder().add(shortEntry).bytes), "e");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, archive::archiveOverrun);
    auto exact = readEntry(singleEntryArchive("exact.rar", packed, full), "e");
    ASSERT_TRUE(exact.ok);
    EXPECT_EQ(exact.data, full);
}

// Streams that never complete their entry end as failures once the packed data is used up.
TEST(ArchiveDecoder, CorruptStreamsEnd)
{
    std::mt19937 random(3);
    auto onlySymbol = [](int symbol, int count) {
        std::vector<std::uint8_t> lengths(count, 0);
        lengths[symbol] = 1;
        return lengths;
    };
    const struct {
        const char* what;
        std::function<Bytes()> packed;
        std::uint32_t unpackedSize;
    } cases[] = {
        {"too few symbols",
         [] {
             Rar20Writer w;
             w.beginEntry(false);
             w.defaultLzTables();
             w.literals("short");
             return w.finishEntry();
         },
         100000},
        {"table switches only",
         [&] {
             Rar20Writer w;
             w.beginEntry(false);
             std::vector<std::uint8_t> lengths = onlySymbol(269, 298);
             lengths.resize(374, 0);
             w.tableHeader(false, false, 1, lengths);
             return w.finishEntry();
         },
         1000},
        {"audio table switches only",
         [&] {
             Rar20Writer w;
             w.beginEntry(false);
             w.audioTables({onlySymbol(256, 257)});
             return w.finishEntry();
         },
         1000},
        {"repeats of nothing",
         [&] {
             Rar20Writer w;
             w.beginEntry(false);
             std::vector<std::uint8_t> lengths = onlySymbol(256, 298);
             lengths.resize(374, 0);
             w.tableHeader(false, false, 1, lengths);
             return w.finishEntry();
         },
         1000},
        {"no packed data", [] { return Bytes(); }, 200},
        {"random bytes", [&] { return randomBytes(random, 20000); }, 20000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packed = c.packed();
        archivebuilder::FileEntry entry = archivebuilder::compressedEntry("e", packed, {});
        entry.unpackedSize = c.unpackedSize;
        auto outcome = readEntry(writeFile("corrupt.rar", ArchiveBuilder().add(entry).bytes), "e");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.status, archive::archiveCorrupt) << archive::archiveStatusText(outcome.status);
    }
}

// decodeSymbol settles short codes with one lookup; it must agree with the plain search over
// the limits in symbol and bits consumed, for complete, incomplete and over-full codes alike.
TEST(ArchiveDecoder, QuickDecodeMatchesPlainDecode)
{
    std::mt19937 random(77);
    archive::DecodeTable table;
    std::memset(&table, 0, sizeof table);
    for (int round = 0; round < 1500; round++) {
        std::uint32_t count = 1 + random() % archive::literalSymbols;
        std::vector<unsigned char> lengths(count);
        int style = round % 3;
        for (unsigned char& length : lengths) {
            if (style == 0)
                length = static_cast<unsigned char>(random() % 16);
            else if (style == 1)
                length = static_cast<unsigned char>(random() % 3 == 0 ? 0 : 1 + random() % 10);
            else
                length = 0;
        }
        if (style == 2) {  // a complete code from random frequencies
            std::vector<std::uint64_t> counts(count);
            for (auto& c : counts)
                c = random() % 4 == 0 ? 0 : 1 + random() % 5000;
            auto built = bitwriter::huffmanLengths(counts);
            std::copy(built.begin(), built.end(), lengths.begin());
        }
        archive::buildDecodeTable(lengths.data(), table, count);
        // Every 16-bit value's top quickBits bits at least once, under random bit offsets.
        for (std::uint32_t prefix = 0; prefix < (1u << archive::quickBits); prefix++) {
            std::uint32_t value = prefix << (16 - archive::quickBits) |
                                  (random() & ((1u << (16 - archive::quickBits)) - 1));
            std::uint32_t bit = random() % 8;
            std::uint32_t window = (random() & 0xFFFFFF & ~(0xFFFFu << (8 - bit))) | value << (8 - bit);
            archive::reader.input.inputBuffer[0] = static_cast<unsigned char>(window >> 16);
            archive::reader.input.inputBuffer[1] = static_cast<unsigned char>(window >> 8);
            archive::reader.input.inputBuffer[2] = static_cast<unsigned char>(window);
            archive::reader.input.inputBuffer[3] = static_cast<unsigned char>(random());
            archive::reader.input.inputPos = 0;
            archive::reader.input.inputBit = bit;
            ASSERT_EQ(archive::peekBits(), value);
            std::uint32_t quick = archive::decodeSymbol(table);
            std::uint32_t quickEnd = archive::reader.input.inputPos * 8 + archive::reader.input.inputBit;
            archive::reader.input.inputPos = 0;
            archive::reader.input.inputBit = bit;
            std::uint32_t plain = archive::decodeSymbolPlain(table);
            ASSERT_EQ(quick, plain) << "round " << round << ", prefix " << prefix;
            ASSERT_EQ(quickEnd, archive::reader.input.inputPos * 8 + archive::reader.input.inputBit) << "round " << round;
        }
    }
}

namespace {

// What decoding every entry of an archive in one walk leaves behind, entry by entry: the
// outcome, a CRC of the bytes, and the decoder state.
// The bytes the archive's first entry decodes to, whatever its CRC-32 says: a fresh entry is
// decoded from the start of the window, and this one is shorter than the window, so after it the
// window holds all of it.
Bytes decodeOnlyEntry(const std::string& path)
{
    Bytes bytes;
    if (archive::openArchive(path.c_str()) != archive::archiveOk)
        return bytes;
    if (archive::nextFileHeader() == archive::walkFileHeader) {
        archive::processEntry(false, nullptr, nullptr);
        if (archive::reader.decodeWindow != nullptr && archive::decoder.windowPos >= archive::decoder.flushPos)
            bytes.assign(archive::reader.decodeWindow, archive::reader.decodeWindow + archive::decoder.windowPos);
    }
    archive::closeArchive();
    return bytes;
}

std::vector<std::vector<std::int64_t>> walkObservations(const std::string& path)
{
    std::vector<std::vector<std::int64_t>> observations;
    if (archive::openArchive(path.c_str()) != archive::archiveOk)
        return observations;
    while (archive::nextFileHeader() == archive::walkFileHeader) {
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        archive::ArchiveStatus status = archive::processEntry(true, &data, &size);
        std::vector<std::int64_t> seen = {status, size,
                                          data ? archivebuilder::zlibCrc(Bytes(data, data + size)) : 0};
        std::free(data);
        // The decoder state, when this entry went through the decoder.
        bool decoded = archive::reader.currentHeader.method != 0x30 &&
                       (status == archive::archiveOk || status == archive::archiveCorrupt ||
                        status == archive::archiveCrcMismatch);
        if (!decoded) {
            observations.push_back(seen);
            continue;
        }
        seen.insert(seen.end(), {
            archive::decoder.windowPos, archive::decoder.flushPos, archive::reader.input.inputPos, archive::reader.input.inputBit,
            archive::reader.input.inputTop, archive::decoder.bytesLeft, archive::decoder.oldDistanceIndex, archive::decoder.lastDistance,
            archive::decoder.lastLength, archive::decoder.currentChannel, archive::decoder.channelDelta, archive::decoder.audioMode});
        for (std::uint32_t d : archive::decoder.oldDistances)
            seen.push_back(d);
        const auto* audio = reinterpret_cast<const std::uint32_t*>(archive::decoder.audioStates);
        seen.insert(seen.end(), audio, audio + sizeof archive::decoder.audioStates / 4);
        observations.push_back(seen);
    }
    archive::closeArchive();
    return observations;
}

}  // namespace

// The decoding loop runs most steps in a faster inner loop; over composed, real and damaged
// archives it must leave exactly what the plain loop leaves.
TEST(ArchiveDecoder, FastLoopMatchesPlainLoop)
{
    std::vector<Bytes> archives;
    std::mt19937 random(31);
    {  // long LZ stream with every kind of symbol
        Rar20Writer w;
        w.beginEntry(false);
        w.defaultLzTables();
        while (w.output.size() < 600000) {
            std::uint32_t pick = random() % 10;
            std::uint32_t produced = static_cast<std::uint32_t>(w.output.size());
            if (pick < 4 || produced < 100)
                w.literal(static_cast<unsigned char>(random() % 30 + 'a'));
            else if (pick < 8)
                w.match(5 + random() % 250, 1 + random() % std::min<std::uint32_t>(produced, 70000));
            else if (pick < 9)
                w.oldDistanceMatch(1 + random() % 4, 5 + random() % 100);
            else
                w.shortMatch(1 + random() % 256);
        }
        archives.push_back(ArchiveBuilder().compressed("lz", w.finishEntry(), w.entryOutput()).bytes);
    }
    {  // audio with four channels, many weight changes, then LZ
        Rar20Writer w;
        w.beginEntry(false);
        std::vector<std::uint8_t> lengths(257, 9);
        w.audioTables({lengths, lengths, lengths, lengths});
        for (int i = 0; i < 50000; i++)
            w.audioSymbol(random() % 2 ? random() % 6 : 256 - random() % 6, 0);
        w.audioNewTables();
        w.defaultLzTables();
        w.literals("after the sound");
        archives.push_back(ArchiveBuilder().compressed("audio", w.finishEntry(), w.entryOutput()).bytes);
    }
    for (const char* sample : {"zxtune__test_v2.rar", "zxtune__test_v2solid5.rar",
                               "junrar__BoatModernEnglish-audio-text-unpack20.rar"}) {
        Bytes bytes = archivebuilder::readFile(std::string(SHOW_SAMPLES_DIR) + "/" + sample);
        if (!bytes.empty())
            archives.push_back(bytes);
    }
    for (const char* fixture : {"lz.rar", "audio.rar", "solid.rar"})
        archives.push_back(
            archivebuilder::readFile(std::string(SHOW_SOURCE_DIR) + "/tests/fixtures/archive/" + fixture));
    // Damaged copies: bytes changed inside the packed data, and packed data cut short.
    std::size_t intact = archives.size();
    for (std::size_t a = 0; a < intact; a++) {
        for (int copy = 0; copy < 25; copy++) {
            Bytes damaged = archives[a];
            std::size_t headerEnd = std::min<std::size_t>(damaged.size(), 80);
            for (int flips = 1 + random() % 3; flips > 0; flips--)
                damaged[headerEnd + random() % (damaged.size() - headerEnd)] ^=
                    static_cast<unsigned char>(1 + random() % 255);
            if (copy % 5 == 0)
                damaged.resize(headerEnd + random() % (damaged.size() - headerEnd));
            archives.push_back(damaged);
        }
    }

    for (std::size_t i = 0; i < archives.size(); i++) {
        std::string path = writeFile("fastplain.rar", archives[i]);
        archive::fastDecoding = false;
        auto plain = walkObservations(path);
        archive::fastDecoding = true;
        auto fast = walkObservations(path);
        ASSERT_EQ(plain, fast) << "archive " << i;
    }
}

// The fast loop's audio steps are specialised by channel count: blocks of one to four channels,
// each switched to from the one before so that a block may start inside a group of its channels.
TEST(ArchiveDecoder, FastAudioMatchesPlainForEveryChannelCount)
{
    std::mt19937 random(41);
    Rar20Writer w;
    w.beginEntry(false);
    const std::vector<std::uint8_t> lengths(257, 9);
    for (int channels : {2, 3, 1, 4, 3, 2, 4}) {
        w.audioTables(std::vector<std::vector<std::uint8_t>>(channels, lengths));
        // 3001 bytes leave the next block to start at its channel 1 where it has one.
        for (int i = 0; i < 3001; i++)
            w.audioSymbol(random() % 2 ? random() % 8 : 255 - random() % 8, 0);
        w.audioNewTables();
    }
    w.defaultLzTables();
    w.literals("after the sound");
    const std::vector<unsigned char> packed = w.finishEntry();
    const Bytes expected = w.entryOutput();
    std::string path = writeFile("fastaudio.rar", ArchiveBuilder().compressed("audio", packed, expected).bytes);
    archive::fastDecoding = false;
    auto plain = walkObservations(path);
    const Bytes plainBytes = decodeOnlyEntry(path);
    archive::fastDecoding = true;
    auto fast = walkObservations(path);
    const Bytes fastBytes = decodeOnlyEntry(path);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain, fast);
    // The bytes themselves: the writer does not model the audio predictor (its bytes are
    // placeholders, so the entry's CRC-32 fails in both loops alike), so the fast loop's bytes
    // are held against the plain loop's, byte for byte.
    ASSERT_EQ(plainBytes.size(), expected.size()) << "every byte of the entry";
    EXPECT_EQ(std::string(plainBytes.end() - 15, plainBytes.end()), "after the sound");
    std::size_t firstDifference = 0;
    while (firstDifference < plainBytes.size() && firstDifference < fastBytes.size() &&
           plainBytes[firstDifference] == fastBytes[firstDifference])
        firstDifference++;
    EXPECT_EQ(fastBytes.size(), plainBytes.size());
    EXPECT_EQ(firstDifference, plainBytes.size()) << "the fast loop's bytes differ from byte " << firstDifference;
}
