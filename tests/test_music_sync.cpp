// The live music layer's look-ahead and its sound-server output: the position asked for a
// picture that will be seen later is the one audible then, on every output (a bufferless driver
// too, which only works if the layer renders ahead of what it hands out); a look-ahead that
// shrinks never takes the position back; the test-only estimate offset moves the position by its
// amount; a device with a clock of its own is followed along the line through its requests, not
// by the newest one; and the module plays through SDL's PulseAudio driver when a sound server is
// there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "music/music.h"
#include "tests/support/tempdir.h"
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

// A picture drawn ahead of its row waits for what musicSecondsUntilHeard says: the row must be
// reported, with no look-ahead, from the moment that reaches zero and not before.
TEST_F(MusicSync, SecondsUntilARowIsHeardEndWhenThePositionReachesIt)
{
    const std::int32_t devices[] = {musicDefaultDevice, musicSilentDevice};
    for (std::int32_t device : devices) {
        SCOPED_TRACE(device == musicDefaultDevice ? "default device (dummy driver)" : "silent device");
        const Playing p = playTenOrders(device);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = rowsInto(musicGetPosition(p.music));
        const int target = now + 5;
        const std::uint32_t word = std::uint32_t(target / tenOrderRowsPerPattern) |
                                   std::uint32_t(target % tenOrderRowsPerPattern) << 16;
        const double until = musicSecondsUntilHeard(p.music, word);
        // Five rows of 20 ms less the part of the current row already heard, a block either way.
        EXPECT_GT(until, 4 * rowSeconds - 0.005);
        EXPECT_LT(until, 5 * rowSeconds + 0.005);
        int before = 0, after = 0;
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
        while (after < 20 && Clock::now() < limit) {
            // The position is read between two waits, so that a pause of this thread between
            // the calls (a busy machine) cannot put either judgement on the wrong side: still
            // to wait after the reading means the row was not reported at it, already heard
            // before it means it was.
            const double leftBefore = musicSecondsUntilHeard(p.music, word);
            const int row = rowsInto(musicGetPosition(p.music));
            const double leftAfter = musicSecondsUntilHeard(p.music, word);
            // A millisecond either way for rounding.
            if (leftAfter > 0.001) {
                EXPECT_LT(row, target) << leftAfter * 1000 << " ms before the row is heard";
                ++before;
            } else if (leftBefore < -0.001) {
                EXPECT_GE(row, target) << -leftBefore * 1000 << " ms after the row is heard";
                ++after;
            }
        }
        EXPECT_GT(before, 0);
        EXPECT_EQ(after, 20);
        // A row the song has not reached in what is rendered, a stopped output and no module:
        // nothing to wait for.
        EXPECT_EQ(musicSecondsUntilHeard(p.music, std::uint32_t(tenOrderCount - 1) | 3u << 16), 0.0);
        EXPECT_EQ(musicSecondsUntilHeard(0, word), 0.0);
        musicStop();
        EXPECT_EQ(musicSecondsUntilHeard(p.music, std::uint32_t(tenOrderCount - 1) | 3u << 16), 0.0);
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

namespace {

// Reads what SDL's disk driver writes into a named pipe, a buffer at a time, as fast as it comes,
// except that the read after `lateAfter` buffers waits `lateMs` first: the driver's next request
// comes that much late.
struct PipeReader {
    std::string path;
    int lateAfter = 0;
    int lateMs = 0;
    std::atomic<int> buffers{0};
    std::atomic<bool> quit{false};
    std::thread thread;

    void start()
    {
        thread = std::thread([this] {
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0)
                return;
            // A pipe of one page: the driver's write waits for this reader.
            fcntl(fd, F_SETPIPE_SZ, 4096);
            std::vector<char> buffer(4096 * 2 * sizeof(float));
            std::size_t inBuffer = 0;
            while (!quit) {
                const ssize_t got = read(fd, buffer.data(), buffer.size() - inBuffer);
                if (got <= 0)
                    break;
                inBuffer += std::size_t(got);
                if (inBuffer < buffer.size())
                    continue;
                inBuffer = 0;
                if (++buffers == lateAfter)
                    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
            }
            close(fd);
        });
    }
    void stop()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
    }
};

void waitForBuffers(const PipeReader& reader, int count)
{
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (reader.buffers < count && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// A device with a clock of its own plays on at its pace whatever the moment of a request: one
// request that comes 300 ms late does not set the position back by 300 ms.
TEST_F(MusicSync, OneLateRequestOfAClockedDeviceLeavesThePositionOnItsLine)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string pipe = (dir.path / "sound.pipe").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PipeReader reader;
    reader.path = pipe;
    reader.lateAfter = 4;
    reader.lateMs = 300;
    reader.start();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", pipe.c_str(), 1);
    setenv("SHOW_SYNC_TEST_CLOCKED", "1", 1);

    // 39 ms rows: 1.6 s of song, the late request about 0.4 s in.
    constexpr int slowBpm = 64;
    constexpr double slowRowSeconds = 2.5 / slowBpm;
    EXPECT_EQ(musicInit(musicDefaultDevice, 44100), 1);
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain, slowBpm);
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(music));

    // Each position is read between two clock readings: a pause of this thread around a
    // reading (a busy machine) widens the time it may stand for, and the bound below with it.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    waitForBuffers(reader, 3);
    const Clock::time_point beforeEarliest = Clock::now();
    const int rowBefore = rowsInto(musicGetPosition(music));
    const Clock::time_point beforeLatest = Clock::now();
    waitForBuffers(reader, 7);
    const Clock::time_point afterEarliest = Clock::now();
    const int rowAfter = rowsInto(musicGetPosition(music));
    const Clock::time_point afterLatest = Clock::now();
    const double elapsed = seconds((afterEarliest + (afterLatest - afterEarliest) / 2) -
                                   (beforeEarliest + (beforeLatest - beforeEarliest) / 2));
    const double readingSpread =
        seconds((beforeLatest - beforeEarliest) + (afterLatest - afterEarliest)) / 2.0;
    musicStop();
    musicFree(music);
    reader.stop();
    unsetenv("SHOW_SYNC_TEST_CLOCKED");
    unsetenv("SDL_DISKAUDIOFILE");
    musicInit(musicSilentDevice, 44100);  // the disk driver's pipe is closed with its device

    // On the line the rows follow the time that passed; taken from the late request alone they
    // would be some eight rows short.
    EXPECT_NEAR(rowAfter - rowBefore, elapsed / slowRowSeconds,
                3.0 + readingSpread / slowRowSeconds)
        << "rows " << rowBefore << " to " << rowAfter << " in " << elapsed * 1000 << " ms";
}
