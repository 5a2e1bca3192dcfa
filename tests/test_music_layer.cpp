// The libopenmpt music layer, played for real: small modules written here (ten short orders at a
// fast tempo, under half a second each) go through the default device (SDL's dummy driver under
// CTest) and the silent device. The order must count up through 0…9 and then stay at the last
// row for good, whether the song ends plainly, loops a pattern back to its first row on the way,
// or ends by jumping back to its first order. Also: freeing a module while it renders, the
// position timeline wrapping on a long song, and the end-of-song follower on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "music/music.h"
#include "music/song_position.h"
#include "tests/support/tenordermodule.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int orderCount = tenOrderCount;
constexpr int rowsPerPattern = tenOrderRowsPerPattern;
// Speed 1 at 255 BPM: a row is one tick of 2.5 / 255 s (9.8 ms), an order 39 ms.
constexpr int speed = 1;
constexpr int bpm = 255;
constexpr double rowSeconds = speed * 2.5 / bpm;
constexpr std::uint32_t lastWord = (orderCount - 1) | std::uint32_t(rowsPerPattern - 1) << 16;

std::vector<unsigned char> tenOrderModule(Ending ending)
{
    return tenOrderModule(ending, bpm);
}

// Polls the position until `reached` holds for it or `limit` has passed; returns the last word
// read. A loaded machine may start or run an output late: the tests wait for what they expect
// instead of expecting it after a fixed time.
template <typename Condition>
std::uint32_t waitForPosition(MusicHandle music, Condition reached,
                              std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const Clock::time_point until = Clock::now() + limit;
    std::uint32_t word = musicGetPosition(music);
    while (!reached(word) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        word = musicGetPosition(music);
    }
    return word;
}

bool moved(std::uint32_t word) { return word != 0u; }
bool atLastRow(std::uint32_t word) { return word == lastWord; }

struct Watch {
    std::vector<std::uint32_t> ordersSeen;       // each distinct order, in the order seen
    std::vector<double> firstSeenSeconds;        // since musicPlay, for each entry above
    std::uint32_t finalWord = 0;
    bool wentBackwards = false;
    bool rowOutOfRange = false;
};

// Loads the module (freeing the caller's bytes at once), plays it and polls the position every
// millisecond until it has stood at the last order for `afterEnd`, or `limit` has passed.
Watch playAndWatch(std::vector<unsigned char> bytes, std::chrono::milliseconds afterEnd)
{
    Watch watch;
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    EXPECT_NE(music, 0u);
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    bytes.clear();
    bytes.shrink_to_fit();
    if (music == 0)
        return watch;

    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(music));
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + std::chrono::seconds(10);
    Clock::time_point lastOrderSince{};
    std::uint32_t previous = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const std::uint32_t word = musicGetPosition(music);
        const std::uint32_t order = word & 0xFFFFu, row = word >> 16;
        const std::uint64_t key = std::uint64_t(order) << 16 | row;
        const std::uint64_t previousKey = std::uint64_t(previous & 0xFFFFu) << 16 | previous >> 16;
        // Rows may go back within the first order (the pattern loop); orders never go back.
        if (key < previousKey && (order != 0 || (previous & 0xFFFFu) != 0))
            watch.wentBackwards = true;
        if (row >= rowsPerPattern)
            watch.rowOutOfRange = true;
        if (watch.ordersSeen.empty() || watch.ordersSeen.back() != order) {
            watch.ordersSeen.push_back(order);
            watch.firstSeenSeconds.push_back(std::chrono::duration<double>(now - start).count());
            lastOrderSince = now;
        }
        previous = word;
        if (order == orderCount - 1 && now - lastOrderSince >= afterEnd)
            break;
        if (now > limit)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watch.finalWord = musicGetPosition(music);
    musicStop();
    musicFree(music);
    return watch;
}

std::vector<std::uint32_t> zeroToNine()
{
    std::vector<std::uint32_t> orders;
    for (int order = 0; order < orderCount; ++order)
        orders.push_back(static_cast<std::uint32_t>(order));
    return orders;
}

// When each order was first reported against when its first row sounds at the module's
// tempo: a figure to read, not a pass condition (the dummy driver runs a few per cent slow).
void printTimings(const char* label, const Watch& watch)
{
    std::printf("%s: order first reported at (ms after play, ideal):", label);
    for (std::size_t i = 0; i < watch.ordersSeen.size(); ++i)
        std::printf(" %u@%.0f/%.0f", watch.ordersSeen[i], watch.firstSeenSeconds[i] * 1000.0,
                    watch.ordersSeen[i] * rowsPerPattern * rowSeconds * 1000.0);
    std::printf("\n");
}

// Orders come one after another from 0 to 9, each reported over one stretch only. A machine
// busy enough to hold the poller or the renderer back for a whole order (39 ms) may see an order
// go by unreported; that is printed, not failed.
void expectPlaysThroughOnce(const Watch& watch)
{
    ASSERT_FALSE(watch.ordersSeen.empty());
    EXPECT_EQ(watch.ordersSeen.front(), 0u);
    EXPECT_EQ(watch.ordersSeen.back(), std::uint32_t(orderCount - 1));
    for (std::size_t i = 1; i < watch.ordersSeen.size(); ++i)
        EXPECT_GT(watch.ordersSeen[i], watch.ordersSeen[i - 1]) << "orders only count up";
    if (watch.ordersSeen != zeroToNine())
        std::printf("note: not every order was seen (a busy machine?)\n");
    EXPECT_FALSE(watch.wentBackwards);
    EXPECT_FALSE(watch.rowOutOfRange);
    EXPECT_EQ(watch.finalWord, lastWord) << "the last row of the last order, for good";
}

class MusicLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // CTest sets this for every test; run by hand the default device is the dummy one too.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
};

}  // namespace

TEST_F(MusicLayer, DefaultDeviceCountsOrdersUpAndStaysAtTheEnd)
{
    ASSERT_EQ(musicInit(musicDefaultDevice, 44100), 1);
    const Watch watch = playAndWatch(tenOrderModule(Ending::plain), std::chrono::milliseconds(300));
    printTimings("default device", watch);
    expectPlaysThroughOnce(watch);
}

TEST_F(MusicLayer, SilentDeviceCountsOrdersUpAndStaysAtTheEnd)
{
    struct Case {
        const char* what;
        Ending ending;
    };
    const Case cases[] = {
        {"plain end", Ending::plain},
        {"pattern loop back to row 0 of order 0", Ending::patternLoopAtStart},
        {"jump back to order 0 at the end", Ending::jumpBackToStart},
    };
    ASSERT_EQ(musicInit(musicSilentDevice, 44100), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Watch watch = playAndWatch(tenOrderModule(c.ending), std::chrono::milliseconds(250));
        if (c.ending == Ending::plain)
            printTimings("silent device", watch);
        expectPlaysThroughOnce(watch);
    }
}

// Nobody asks while the song plays: the silent device still keeps time on its own.
TEST_F(MusicLayer, SilentDeviceAdvancesWithoutBeingAsked)
{
    ASSERT_EQ(musicInit(musicSilentDevice, 44100), 1);
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain);
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(musicStart());
    ASSERT_TRUE(musicPlay(music));
    std::this_thread::sleep_for(std::chrono::duration<double>(orderCount * rowsPerPattern * rowSeconds + 0.3));
    EXPECT_EQ(musicGetPosition(music), lastWord);
    musicStop();
    musicFree(music);
}

TEST_F(MusicLayer, BadHandlesAndBadBytesAreHarmless)
{
    ASSERT_EQ(musicInit(musicSilentDevice, 44100), 1);
    EXPECT_EQ(musicGetPosition(0), 0u);
    musicFree(0);
    EXPECT_FALSE(musicPlay(0));

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>(i * 7919 >> 3);
    const Case garbage[] = {
        {"noise", noise},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'}},
        {"one byte", {0x45}},
    };
    for (const Case& c : garbage)
        EXPECT_EQ(musicLoad(c.bytes.data(), c.bytes.size()), 0u) << c.what;
    EXPECT_EQ(musicLoad(nullptr, 100), 0u);
    EXPECT_EQ(musicLoad(noise.data(), 0), 0u);

    // A freed handle, as the show's last frame sees it: position 0, and nothing else happens.
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain);
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    ASSERT_NE(music, 0u);
    musicStart();
    ASSERT_TRUE(musicPlay(music));
    // Playing: the position moves on.
    EXPECT_NE(waitForPosition(music, moved), 0u) << "playing";
    musicStop();
    musicFree(music);
    EXPECT_EQ(musicGetPosition(music), 0u);
    musicFree(music);
    EXPECT_FALSE(musicPlay(music));

    // Handles are not reused: a new module gets a new one, and the freed one stays dead.
    const MusicHandle next = musicLoad(bytes.data(), bytes.size());
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, music);
    EXPECT_EQ(musicGetPosition(music), 0u);
    musicFree(next);
}

// Stopping the output holds the position where it is; starting it again goes on from there.
TEST_F(MusicLayer, StoppedOutputHoldsThePosition)
{
    const std::int32_t devices[] = {musicDefaultDevice, musicSilentDevice};
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain);
    for (std::int32_t device : devices) {
        SCOPED_TRACE(device == musicDefaultDevice ? "default device" : "silent device");
        ASSERT_EQ(musicInit(device, 44100), 1);
        const MusicHandle music = musicLoad(bytes.data(), bytes.size());
        ASSERT_NE(music, 0u);
        ASSERT_TRUE(musicStart());
        ASSERT_TRUE(musicPlay(music));
        // Stopped as soon as it plays, so well before the end.
        ASSERT_NE(waitForPosition(music, moved), 0u) << "playing";
        musicStop();
        const std::uint32_t held = musicGetPosition(music);
        EXPECT_LT(held & 0xFFFFu, std::uint32_t(orderCount - 1)) << "stopped before the end";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(musicGetPosition(music), held);
        ASSERT_TRUE(musicStart());
        EXPECT_EQ(waitForPosition(music, atLastRow), lastWord) << "played on to the end";
        musicStop();
        musicFree(music);
    }
}

// Freeing a module while an output renders it, without stopping the output first: the render
// side must let go of it before it is destroyed (a ThreadSanitizer or AddressSanitizer build sees
// a miss here), the freed handle reads as 0, and the output goes on to play the next module.
TEST_F(MusicLayer, FreeingAModuleWhileItRendersIsSafe)
{
    const std::int32_t devices[] = {musicDefaultDevice, musicSilentDevice};
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain);
    for (std::int32_t device : devices) {
        SCOPED_TRACE(device == musicDefaultDevice ? "default device" : "silent device");
        ASSERT_EQ(musicInit(device, 44100), 1);
        ASSERT_TRUE(musicStart());
        for (int delayMs : {0, 1, 7, 30}) {
            SCOPED_TRACE(delayMs);
            const MusicHandle music = musicLoad(bytes.data(), bytes.size());
            ASSERT_NE(music, 0u);
            ASSERT_TRUE(musicPlay(music));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            musicFree(music);
            EXPECT_EQ(musicGetPosition(music), 0u);
            EXPECT_FALSE(musicPlay(music));
        }
        const MusicHandle next = musicLoad(bytes.data(), bytes.size());
        ASSERT_TRUE(musicPlay(next));
        EXPECT_NE(waitForPosition(next, moved), 0u) << "the next module plays";
        musicStop();
        musicFree(next);
    }
}

// The timeline keeps the newest 1024 blocks of 128 frames: at 192 kHz that is 0.68 s, and this
// song of ten 156 ms orders overwrites it about twice. Positions must still count up through the
// orders and end on the last row.
TEST_F(MusicLayer, TimelineRingWrapsOnASongLongerThanIt)
{
    const std::uint32_t frequency = 192000;
    const int slowBpm = 64;
    const double songSeconds = orderCount * rowsPerPattern * 2.5 / slowBpm;
    ASSERT_GT(songSeconds * frequency, 2.0 * 1024 * 128);
    ASSERT_EQ(musicInit(musicSilentDevice, frequency), 1);
    const Watch watch =
        playAndWatch(tenOrderModule(Ending::plain, slowBpm), std::chrono::milliseconds(250));
    expectPlaysThroughOnce(watch);
}

// The end-of-song follower, fed block by block: the player reports order 0, row 0 at the start
// and again once the song is over; only the start, or a pattern loop in the first order short of
// the song's length, is a real position.
TEST(SongPositionFollower, TellsTheEndFromTheStart)
{
    struct Block {
        bool complete;
        std::uint32_t order, row;
        double framesRendered;
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        std::vector<bool> real;  // what follow() returns for each block
        std::uint32_t lastWord;
        bool ended;
    };
    const double songFrames = 1000;
    const Case cases[] = {
        {"the start is real until the song moves",
         {{true, 0, 0, 100}, {true, 0, 0, 200}, {true, 0, 1, 300}},
         {true, true, true}, positionWord(0, 1), false},
        {"plays on, then runs out: the last row stays",
         {{true, 0, 3, 100}, {true, 5, 2, 500}, {true, 9, 3, 990}, {false, 0, 0, 1000}},
         {true, true, true, false}, positionWord(9, 3), true},
        {"order 0, row 0 after a later order is the end",
         {{true, 4, 1, 400}, {true, 0, 0, 500}, {true, 0, 1, 600}, {true, 7, 0, 700}},
         {true, false, false, false}, positionWord(4, 1), true},
        {"a pattern loop in the first order is real",
         {{true, 0, 2, 100}, {true, 0, 0, 200}, {true, 0, 3, 300}, {true, 1, 0, 400}},
         {true, true, true, true}, positionWord(1, 0), false},
        {"back to the first row at the song's length is the end",
         {{true, 0, 3, 900}, {true, 0, 0, 1000}},
         {true, false}, positionWord(0, 3), true},
        {"a song that gives nothing ends at the start",
         {{false, 0, 0, 0}, {true, 0, 1, 100}},
         {false, false}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongPosition song;
        std::vector<bool> real;
        for (const Block& b : c.blocks)
            real.push_back(song.follow(b.complete, positionWord(std::int32_t(b.order), std::int32_t(b.row)),
                                       b.framesRendered, songFrames));
        EXPECT_EQ(real, c.real);
        EXPECT_EQ(song.lastWord, c.lastWord);
        EXPECT_EQ(song.ended, c.ended);
    }
}
