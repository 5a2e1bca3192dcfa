// Starting the show part-way: the --start value, the song positions followed ahead of time
// without playing (a small ten-order module of four rows at one tick a row, 20 ms a row), and the
// arrival of a show started part-way on the built module and the real music layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/song_timeline.h"
#include "platform/headless.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "tests/support/tenordermodule.h"

namespace {

constexpr double rowSeconds = 2.5 / 125;  // speed 1 at 125 BPM
constexpr std::uint32_t rows = tenOrderRowsPerPattern;

std::uint32_t word(std::uint32_t order, std::uint32_t row)
{
    return order | row << 16;
}

}  // namespace

TEST(ShowStart, ReadsSecondsOrOrderAndRow)
{
    const struct {
        const char* text;
        bool ok;
        bool byPosition;
        double seconds;
        std::uint32_t order, row;
    } cases[] = {
        {"150", true, false, 150.0, 0, 0},
        {"0", true, false, 0.0, 0, 0},
        {"72.25", true, false, 72.25, 0, 0},
        {"1:05", true, false, 65.0, 0, 0},
        {"1:05.5", true, false, 65.5, 0, 0},
        {"0:00", true, false, 0.0, 0, 0},
        // Two digits after the colon are seconds: 8:48 is no longer order 8, row 48.
        {"8:48", true, false, 528.0, 0, 0},
        {"o7r0", true, true, 0.0, 7, 0},
        {"O8R48", true, true, 0.0, 8, 48},
        {"o7", true, true, 0.0, 7, 0},
        // The older ORDER:R where one digit cannot be seconds.
        {"7:0", true, true, 0.0, 7, 0},
        {"1:5", true, true, 0.0, 1, 5},
        {"1:60", false, false, 0, 0, 0},
        {"1:5.5", false, false, 0, 0, 0},
        {"1:005", false, false, 0, 0, 0},
        {"o", false, false, 0, 0, 0},
        {"o7r", false, false, 0, 0, 0},
        {"o7x", false, false, 0, 0, 0},
        {"o-1", false, false, 0, 0, 0},
        {"1.2.3", false, false, 0, 0, 0},
        {"-1", false, false, 0, 0, 0},
        {"nan", false, false, 0, 0, 0},
        {"1e9", false, false, 0, 0, 0},
        {"soon", false, false, 0, 0, 0},
        {"", false, false, 0, 0, 0},
        {"7:", false, false, 0, 0, 0},
        {":3", false, false, 0, 0, 0},
        {"7:-1", false, false, 0, 0, 0},
        {"7:3x", false, false, 0, 0, 0},
        {"70000:0", false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ShowStart start;
        ASSERT_EQ(parseShowStart(c.text, &start), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(start.byPosition, c.byPosition);
        EXPECT_EQ(start.seconds, c.seconds);
        EXPECT_EQ(start.order, c.order);
        EXPECT_EQ(start.row, c.row);
    }
}

TEST(SongTimeline, PositionsFollowTheSongWithoutPlayingIt)
{
    const std::vector<unsigned char> module = tenOrderModule(Ending::plain, 125);
    SongTimeline timeline;
    ASSERT_TRUE(buildSongTimeline(module.data(), module.size(), 1e9, 44100, &timeline));
    // Half-way through each row the position is that row, every row of the song once.
    for (std::uint32_t order = 0; order < tenOrderCount; ++order) {
        for (std::uint32_t row = 0; row < rows; ++row) {
            const double middle = ((order * rows + row) + 0.5) * rowSeconds;
            EXPECT_EQ(songPositionAt(timeline, middle), word(order, row)) << middle << " s";
        }
    }
    // A row is found within a millisecond of its start, and after the end the last row holds.
    EXPECT_NEAR(songSecondsAt(timeline, 3, 2), (3 * rows + 2) * rowSeconds, 0.0015);
    EXPECT_NEAR(songSecondsAt(timeline, 5, 0), 5 * rows * rowSeconds, 0.0015);
    EXPECT_LT(songSecondsAt(timeline, 10, 0), 0.0);
    EXPECT_EQ(songPositionAt(timeline, 60.0), word(tenOrderCount - 1, rows - 1));
}

TEST(SongTimeline, FollowsOnlyAsFarAsAskedAndRefusesWhatIsNoModule)
{
    const std::vector<unsigned char> module = tenOrderModule(Ending::plain, 125);
    SongTimeline timeline;
    ASSERT_TRUE(buildSongTimeline(module.data(), module.size(), 0.1, 44100, &timeline));
    EXPECT_LT(timeline.lengthSeconds, 0.11);
    EXPECT_EQ(songPositionAt(timeline, 0.05), word(0, 2));
    const unsigned char notAModule[64] = {};
    EXPECT_FALSE(buildSongTimeline(notAModule, sizeof notAModule, 10.0, 44100, &timeline));
}

namespace {

// A scene that records the first drawn frames of a show started part-way: the position each one
// read and the steps it ran. Each "drawing" takes 16 ms of the scripted clock.
struct ArrivalScene {
    std::vector<std::uint32_t> words;
    std::vector<int> steps;
    int stepsThisFrame = 0;
};

void countStep(void* state)
{
    static_cast<ArrivalScene*>(state)->stepsThisFrame++;
}

void recordArrival(void* state)
{
    auto* s = static_cast<ArrivalScene*>(state);
    s->words.push_back(frameLoop.position.order | frameLoop.position.row << 16);
    s->steps.push_back(s->stepsThisFrame);
    headlessAdvanceTicks(16);
}

void resetSteps(void* state)
{
    static_cast<ArrivalScene*>(state)->stepsThisFrame = 0;
}

bool fewFramesDrawn(void* state)
{
    return static_cast<ArrivalScene*>(state)->words.size() < 3;
}

double seconds(std::uint32_t w, const SongTimeline& timeline)
{
    return songSecondsAt(timeline, w & 0xFFFFu, w >> 16);
}

}  // namespace

// The show's own music start-up on the test's sound driver, started at 30 s: the first frame
// drawn reads the music there (not the sound rendered before the jump), and the scene clock goes
// on from the arrival at the pace of the ticks.
TEST(ShowStart, TheFirstFrameDrawnIsAtTheMomentAskedForAndTheClockGoesOnFromThere)
{
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(SHOW_DATA_DIR), 0);
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    ASSERT_NE(data, nullptr);
    SongTimeline timeline;
    ASSERT_TRUE(buildSongTimeline(data, size, 40.0, 44100, &timeline));
    std::free(data);

    constexpr double startSeconds = 30.0;
    ShowStart start;
    ASSERT_TRUE(parseShowStart("30", &start));
    startShowAt(start);
    loadMusic();
    headlessSetTicks(5000);
    frameLoop.sceneClock.startTick = 5000;
    ArrivalScene scene;
    SceneHooks hooks;
    hooks.state = &scene;
    hooks.update = countStep;
    hooks.frameEffects = nullptr;
    hooks.draw = recordArrival;
    hooks.keepGoing = [](void* s) {
        resetSteps(s);
        return fewFramesDrawn(s);
    };
    EXPECT_TRUE(runFrameLoop(hooks));
    frameLoop.clock = nullptr;
    musicStop();
    musicFree(frameLoop.music);
    frameLoop.music = 0;
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_EQ(scene.words.size(), 3u);
    // The music plays on in real time while the frames run, and the look-ahead may ask a little
    // ahead: within half a second after the moment asked for.
    const double rowAtStart = seconds(songPositionAt(timeline, startSeconds), timeline);
    for (std::uint32_t w : scene.words) {
        SCOPED_TRACE(w);
        EXPECT_GE(seconds(w, timeline), rowAtStart);
        EXPECT_LT(seconds(w, timeline), startSeconds + 0.5);
    }
    // The first frame runs the steps from the last fast-forwarded frame to the arrival (one
    // frame at 60 fps), the next the 16 ms its predecessor took.
    EXPECT_GE(scene.steps[0], 16);
    EXPECT_LE(scene.steps[0], 17);
    EXPECT_EQ(scene.steps[1], 16);
    EXPECT_EQ(scene.steps[2], 16);
}
