// The show's music: the composition's shape and timing, which the scenes are keyed to, and the
// module musicgen writes from it (the same bytes every run, failures reported, and a file the
// real music layer plays).
//
// Timing comes from a walk over the patterns the way a player steps through them: rows last
// speed × 2.5 / BPM seconds, Fxx changes speed or tempo, EEx repeats a row, Dxx and Bxx leave the
// pattern. The walk is checked on small modules of its own before it judges the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/music.h"
#include "tests/support/tempdir.h"
#include "tools/musicwriter/musiccomposition.h"
#include "tools/musicwriter/xmwriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// ---- The walk -------------------------------------------------------------------------------

struct RowVisit {
    int order;
    int row;
    double start;    // seconds from the start of the song
    double seconds;  // how long the row lasts
};

struct Walk {
    std::vector<RowVisit> rows;
    bool jumpsBack = false;    // a jump or break to an order already played
    bool patternLoop = false;  // E6x
    bool stops = false;        // F00, which some players take as the end of the song
    bool endless = false;      // still going after far more rows than any show could have

    // Seconds from the first visit of (order, fromRow) to the first visit of a row after
    // (order, toRow), or to the end of the song; -1 if the row is never played.
    double span(int order, int fromRow, int toRow) const
    {
        double begin = -1.0, end = -1.0;
        for (const RowVisit& visit : rows) {
            if (visit.order == order && visit.row == fromRow && begin < 0.0)
                begin = visit.start;
            if (begin >= 0.0 && visit.order == order && visit.row <= toRow)
                end = visit.start + visit.seconds;
        }
        return begin < 0.0 || end < 0.0 ? -1.0 : end - begin;
    }
    double orderSeconds(int order, int rowCount) const { return span(order, 0, rowCount - 1); }
    double total() const { return rows.empty() ? 0.0 : rows.back().start + rows.back().seconds; }
};

Walk walkSong(const XmModule& module)
{
    const int rowLimit = 100000;
    Walk walk;
    int speed = module.defaultSpeed, bpm = module.defaultBpm;
    int order = 0, row = 0;
    double now = 0.0;
    while (order < int(module.orders.size())) {
        if (int(walk.rows.size()) >= rowLimit) {
            walk.endless = true;
            break;
        }
        const XmPattern& pattern = module.patterns[module.orders[order]];
        if (row >= pattern.rows) {
            ++order;
            row = 0;
            continue;
        }
        int jumpOrder = -1, breakRow = -1, delay = 0;
        for (int channel = 0; channel < module.channels; ++channel) {
            const XmCell& cell = module.patterns[module.orders[order]].cells[std::size_t(row) * module.channels + channel];
            const int high = cell.parameter >> 4, low = cell.parameter & 15;
            switch (cell.effect) {
            case 0xF:
                if (cell.parameter == 0)
                    walk.stops = true;
                else if (cell.parameter < 32)
                    speed = cell.parameter;
                else
                    bpm = cell.parameter;
                break;
            case 0xB: jumpOrder = cell.parameter; break;
            case 0xD: breakRow = high * 10 + low; break;
            case 0xE:
                if (high == 0x6 && low != 0)
                    walk.patternLoop = true;
                if (high == 0xE)
                    delay = low;
                break;
            default: break;
            }
        }
        const double seconds = speed * (1 + delay) * 2.5 / bpm;
        walk.rows.push_back({order, row, now, seconds});
        now += seconds;
        if (jumpOrder >= 0 || breakRow >= 0) {
            const int next = jumpOrder >= 0 ? jumpOrder : order + 1;
            if (next <= order) {
                walk.jumpsBack = true;
                break;
            }
            order = next;
            row = breakRow >= 0 ? breakRow : 0;
        } else {
            ++row;
        }
    }
    return walk;
}

// A small module: `orders` orders of `rows` rows, one pattern each, at speed 6 and 125 BPM
// (0.12 s a row), with whatever `edit` writes into it.
XmModule smallModule(int orders, int rows, const std::function<void(XmModule&)>& edit)
{
    XmModule module;
    module.channels = 2;
    module.defaultSpeed = 6;
    module.defaultBpm = 125;
    for (int order = 0; order < orders; ++order)
        module.orders.push_back(static_cast<std::uint8_t>(module.addPattern(rows)));
    if (edit)
        edit(module);
    return module;
}

void setEffect(XmModule& module, int pattern, int row, int channel, std::uint8_t effect, std::uint8_t parameter)
{
    module.cell(pattern, row, channel).effect = effect;
    module.cell(pattern, row, channel).parameter = parameter;
}

struct WalkCase {
    const char* what;
    std::function<void(XmModule&)> edit;
    double seconds;  // the whole walk
    int rows;        // rows played
    bool jumpsBack;
    bool patternLoop;
};

TEST(SongWalk, FollowsSpeedTempoDelaysAndJumps)
{
    const WalkCase cases[] = {
        {"no effects: 8 rows of 0.12 s", nullptr, 0.96, 8, false, false},
        {"F03 on row 2: six rows at half the ticks",
         [](XmModule& m) { setEffect(m, 0, 2, 1, 0xF, 0x03); }, 2 * 0.12 + 6 * 0.06, 8, false, false},
        {"F32 on row 0 (50 BPM): every row 0.3 s",
         [](XmModule& m) { setEffect(m, 0, 0, 0, 0xF, 0x32); }, 8 * 0.3, 8, false, false},
        {"the later channel's tempo wins",
         [](XmModule& m) { setEffect(m, 0, 0, 0, 0xF, 0x32); setEffect(m, 0, 0, 1, 0xF, 0xFA); }, 8 * 0.06, 8, false,
         false},
        {"EE2 on row 1 plays it three times over",
         [](XmModule& m) { setEffect(m, 0, 1, 0, 0xE, 0xE2); }, 10 * 0.12, 8, false, false},
        {"D02 on row 1 leaves for row 2 of the next order",
         [](XmModule& m) { setEffect(m, 0, 1, 0, 0xD, 0x02); }, 4 * 0.12, 4, false, false},
        {"B01 on row 0 skips the rest of order 0",
         [](XmModule& m) { setEffect(m, 0, 0, 1, 0xB, 0x01); }, 5 * 0.12, 5, false, false},
        {"B00 in order 1 goes back: the walk stops there",
         [](XmModule& m) { setEffect(m, 1, 3, 0, 0xB, 0x00); }, 8 * 0.12, 8, true, false},
        {"D00 with B00 on the last row of the song goes back",
         [](XmModule& m) { setEffect(m, 1, 3, 0, 0xD, 0x00); setEffect(m, 1, 3, 1, 0xB, 0x00); }, 8 * 0.12, 8, true,
         false},
        {"E61 is a pattern loop", [](XmModule& m) { setEffect(m, 0, 2, 0, 0xE, 0x61); }, 0.96, 8, false, true},
    };
    for (const WalkCase& c : cases) {
        const Walk walk = walkSong(smallModule(2, 4, c.edit));
        EXPECT_NEAR(walk.total(), c.seconds, 1e-9) << c.what;
        EXPECT_EQ(int(walk.rows.size()), c.rows) << c.what;
        EXPECT_EQ(walk.jumpsBack, c.jumpsBack) << c.what;
        EXPECT_EQ(walk.patternLoop, c.patternLoop) << c.what;
        EXPECT_FALSE(walk.endless) << c.what;
    }
}

TEST(SongWalk, SpansOfOrders)
{
    const Walk walk = walkSong(smallModule(3, 4, [](XmModule& m) { setEffect(m, 1, 2, 0, 0xF, 0x03); }));
    EXPECT_NEAR(walk.orderSeconds(0, 4), 0.48, 1e-9);
    EXPECT_NEAR(walk.orderSeconds(1, 4), 2 * 0.12 + 2 * 0.06, 1e-9);
    EXPECT_NEAR(walk.span(1, 0, 1), 0.24, 1e-9);
    EXPECT_NEAR(walk.orderSeconds(2, 4), 0.24, 1e-9);
    EXPECT_LT(walk.orderSeconds(3, 4), 0.0) << "an order the song does not have";
}

// ---- The composition ------------------------------------------------------------------------

class ShowMusic : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module = new XmModule(composeShowMusic());
        walk = new Walk(walkSong(*module));
    }
    static void TearDownTestSuite()
    {
        delete walk;
        delete module;
    }
    static XmModule* module;
    static Walk* walk;
};

XmModule* ShowMusic::module = nullptr;
Walk* ShowMusic::walk = nullptr;

// The scenes change at orders 4, 6, 7, 8 and 9 and end the show in order 9, so every order
// must come, once, in turn, and the song must end after order 9.
TEST_F(ShowMusic, TenOrdersPlayedOnceInTurn)
{
    ASSERT_EQ(module->orders.size(), 10u);
    EXPECT_FALSE(walk->jumpsBack);
    EXPECT_FALSE(walk->patternLoop);
    EXPECT_FALSE(walk->stops);
    EXPECT_FALSE(walk->endless);
    std::vector<int> ordersSeen;
    for (const RowVisit& visit : walk->rows) {
        if (!ordersSeen.empty()) {
            ASSERT_GE(visit.order, ordersSeen.back()) << "the song goes back at order " << visit.order;
        }
        if (ordersSeen.empty() || ordersSeen.back() != visit.order)
            ordersSeen.push_back(visit.order);
    }
    EXPECT_EQ(ordersSeen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int order = 0; order < 9; ++order) {
        EXPECT_EQ(module->patterns[module->orders[order]].rows, 64) << "order " << order;
        EXPECT_GT(walk->span(order, 63, 63), 0.0) << "order " << order << " is played to its last row";
    }
}

// The scenes' fades and overlays run at one step a millisecond while the rows hold: the first
// 32 rows of an order must last long enough for an overlay to draw together (about 4 s), and
// the outro long enough for the final 10-second fade.
TEST_F(ShowMusic, RowsLastAsLongAsTheScenesNeed)
{
    for (int order = 0; order < 9; ++order)
        EXPECT_GE(walk->span(order, 0, 31), 4.3) << "rows 0–31 of order " << order;
    const int outroRows = module->patterns[module->orders[9]].rows;
    EXPECT_GE(walk->orderSeconds(9, outroRows), 12.0);
    // The rise out of silence: the picture takes about 5 s to fade in over orders 0 and 1.
    EXPECT_GE(walk->orderSeconds(0, 64) + walk->orderSeconds(1, 64), 5.0);
}

// Every note names an instrument musicgen makes; a note without one, or with an instrument past
// the last, plays silence or the wrong sound.
TEST_F(ShowMusic, EveryNoteNamesAnInstrumentMusicgenMakes)
{
    EXPECT_EQ(module->channels, showChannels);
    EXPECT_TRUE(module->instruments.empty()) << "musicgen adds the instruments";
    std::vector<int> uses(showInstrumentCount + 1, 0);
    for (std::size_t p = 0; p < module->patterns.size(); ++p)
        for (const XmCell& cell : module->patterns[p].cells) {
            EXPECT_LE(cell.note, 97) << "pattern " << p;
            if (cell.note >= 1 && cell.note <= 96) {
                ASSERT_GE(cell.instrument, 1) << "pattern " << p;
                ASSERT_LE(cell.instrument, showInstrumentCount) << "pattern " << p;
                ++uses[cell.instrument];
            }
        }
    for (int instrument = 1; instrument <= showInstrumentCount; ++instrument)
        EXPECT_GT(uses[instrument], 0) << "instrument " << instrument << " is never played";
}

// ---- The written module ---------------------------------------------------------------------

const fs::path musicgenPath = fs::path(SHOW_BINARY_DIR) / "musicgen";

int runMusicgen(const std::string& arguments)
{
    return runProgram(musicgenPath, arguments);
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned field16(const Bytes& bytes, std::size_t offset)
{
    return offset + 1 < bytes.size() ? unsigned(bytes[offset] | bytes[offset + 1] << 8) : 0xFFFFFFFFu;
}

class Musicgen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(musicgenPath))
            GTEST_SKIP() << "musicgen has not been built (" << musicgenPath << ")";
        ASSERT_FALSE(scratch.path.empty());
    }
    ScratchDir scratch;
};

TEST_F(Musicgen, WritesTheSameModuleEveryRun)
{
    const fs::path first = scratch.path / "first.xm", second = scratch.path / "second.xm";
    ASSERT_EQ(runMusicgen(quoted(first)), 0);
    ASSERT_EQ(runMusicgen(quoted(second)), 0);
    const Bytes bytes = readFile(first);
    EXPECT_TRUE(bytes == readFile(second)) << "two runs wrote different bytes";
    EXPECT_FALSE(fs::exists(scratch.path / "first.xm.tmp"));

    // The header as the composition sets it: ten orders 0–9, the channels, twelve instruments,
    // speed and tempo.
    ASSERT_GT(bytes.size(), 336u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
    EXPECT_EQ(field16(bytes, 64), 10u);
    EXPECT_EQ(field16(bytes, 68), unsigned(showChannels));
    EXPECT_EQ(field16(bytes, 72), unsigned(showInstrumentCount));
    EXPECT_EQ(field16(bytes, 76), unsigned(showSpeed));
    EXPECT_EQ(field16(bytes, 78), unsigned(showBpm));
    const XmModule composed = composeShowMusic();
    for (int order = 0; order < 10; ++order)
        EXPECT_EQ(bytes[80 + order], composed.orders[order]) << "order " << order;
    // Headers and patterns come before the instruments: they are what the composition writes.
    const Bytes patternsOnly = writeXm(composed);
    ASSERT_FALSE(patternsOnly.empty());
    ASSERT_GT(bytes.size(), patternsOnly.size());
    EXPECT_TRUE(std::equal(patternsOnly.begin() + 74, patternsOnly.end(), bytes.begin() + 74))
        << "the patterns in the file are not the composition's";
}

TEST_F(Musicgen, ReportsBadUseAndFailedWrites)
{
    const fs::path missingDir = scratch.path / "no such directory" / "anoth2.xm";
    const struct {
        const char* what;
        std::string arguments;
        bool succeeds;
    } cases[] = {
        {"--help", "--help", true},
        {"no output named", "", false},
        {"two outputs", quoted(scratch.path / "a.xm") + " " + quoted(scratch.path / "b.xm"), false},
        {"an unknown option", "--loud", false},
        {"a directory that does not exist (made)", quoted(missingDir), true},
        {"a directory in place of the file", quoted(scratch.path), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runMusicgen(c.arguments) == 0, c.succeeds) << c.what;
    EXPECT_TRUE(fs::exists(missingDir));
    EXPECT_FALSE(fs::exists(scratch.path / "a.xm"));
    EXPECT_FALSE(fs::exists(fs::path(scratch.path.string() + ".tmp")));
}

// The written bytes through the real music layer on the silent device: it takes the module and
// the position moves on from the first row of order 0.
TEST_F(Musicgen, ModulePlaysInTheMusicLayer)
{
    const fs::path file = scratch.path / "anoth2.xm";
    ASSERT_EQ(runMusicgen(quoted(file)), 0);
    Bytes bytes = readFile(file);
    ASSERT_EQ(musicInit(musicSilentDevice, 44100), 1);
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    ASSERT_NE(music, 0u) << "the music layer refuses the module";
    bytes.clear();
    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(music));
    // Three rows take 0.41 s; allow the device a few seconds to get going.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint32_t word = 0;
    while ((word >> 16) < 3 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        word = musicGetPosition(music);
    }
    EXPECT_EQ(word & 0xFFFFu, 0u) << "still in the first order";
    EXPECT_GE(word >> 16, 3u) << "the rows move on";
    musicStop();
    musicFree(music);
}

}  // namespace
