// The live music layer's look-ahead and its sound-server output: the position asked for a
// picture that will be seen later is the one audible then, on every output (a bufferless driver
// too, which only works if the layer renders ahead of what it hands out); a look-ahead that
// shrinks never takes the position back; the test-only estimate offset moves the position by its
// amount; and the module plays through SDL's PulseAudio driver when a sound server is there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "music/music.h"
#include "tests/support/tenordermodule.h"

namespace {

using Clock = std::chrono::steady_clock;

// Speed 1 at 125 BPM: 20 ms rows, four to an order; the song lasts 800 ms.
constexpr int bpm = 125;
constexpr double rowSeconds = 2.5 / bpm;

int rowsInto(std::uint32_t word)
{
    return int(word & 0xFFFFu) * tenOrderRowsPerPattern + int(word >> 16);
}

struct Playing {
    MusicHandle music = 0;
    Clock::time_point started;
};

Playing playTenOrders(std::int32_t device)
{
    Playing p;
    EXPECT_EQ(musicInit(device, 44100), 1);
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain, bpm);
    p.music = musicLoad(bytes.data(), bytes.size());
    EXPECT_NE(p.music, 0u);
    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(p.music));
    p.started = Clock::now();
    return p;
}

void finish(const Playing& p)
{
    musicSetLookAhead(0.0);
    musicStop();
    musicFree(p.music);
}

class MusicSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SHOW_SYNC_TEST_OFFSET_MS");
    }
    void TearDown() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SHOW_SYNC_TEST_OFFSET_MS");
    }
};

}  // namespace

TEST_F(MusicSync, LookAheadReportsTheRowAudibleThenAndNeverGoesBack)
{
    const std::int32_t devices[] = {musicDefaultDevice, musicSilentDevice};
    for (std::int32_t device : devices) {
        SCOPED_TRACE(device == musicDefaultDevice ? "default device (dummy driver)" : "silent device");
        const Playing p = playTenOrders(device);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const int now = rowsInto(musicGetPosition(p.music));
        musicSetLookAhead(0.2);
        const int ahead = rowsInto(musicGetPosition(p.music));
        musicSetLookAhead(0.0);
        const int after = rowsInto(musicGetPosition(p.music));
        // 200 ms is ten rows; a row more or less for where the blocks and the calls fall, and
        // some slack for a busy machine pausing this thread between the two calls.
        EXPECT_GE(ahead - now, 9) << "now at row " << now << ", 200 ms ahead at row " << ahead;
        EXPECT_LE(ahead - now, 16) << "now at row " << now << ", 200 ms ahead at row " << ahead;
        EXPECT_GE(after, ahead) << "a shorter look-ahead must not take the position back";
        finish(p);
    }
}

TEST_F(MusicSync, TestOffsetMovesTheEstimateByItsAmount)
{
    struct Case {
        const char* offsetMs;
        double offsetSeconds;
    };
    const Case cases[] = {{"0", 0.0}, {"100", 0.1}, {"-100", -0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SHOW_SYNC_TEST_OFFSET_MS=") + c.offsetMs);
        setenv("SHOW_SYNC_TEST_OFFSET_MS", c.offsetMs, 1);
        const Playing p = playTenOrders(musicSilentDevice);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int row = rowsInto(musicGetPosition(p.music));
        const double elapsed = std::chrono::duration<double>(Clock::now() - p.started).count();
        const int expected = int((elapsed + c.offsetSeconds) / rowSeconds);
        EXPECT_NEAR(row, expected, 2) << "after " << elapsed * 1000 << " ms";
        finish(p);
    }
}

// scripts/test.sh starts a private PulseAudio server with a null sink and names it in
// PULSE_SERVER.
TEST_F(MusicSync, PlaysThroughTheSoundServer)
{
    if (std::getenv("PULSE_SERVER") == nullptr)
        GTEST_SKIP() << "no sound server (run the tests through scripts/test.sh)";
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    const Playing p = playTenOrders(musicDefaultDevice);
    const std::uint32_t lastWord = (tenOrderCount - 1) | std::uint32_t(tenOrderRowsPerPattern - 1) << 16;
    int previous = 0;
    bool wentBack = false;
    std::uint32_t word = 0;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    while (word != lastWord && Clock::now() < limit) {
        word = musicGetPosition(p.music);
        wentBack = wentBack || rowsInto(word) < previous;
        previous = rowsInto(word);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(word, lastWord) << "the song plays to its last row on the server";
    EXPECT_FALSE(wentBack);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(musicGetPosition(p.music), lastWord) << "and stays there";
    finish(p);
}
