// The whole show, headless, from the first order to the end of the last fade: the music clock
// is scripted (every position read moves the tick counter on by one frame's worth and maps the
// ticks to an order and row), the working directory is an empty temporary one (every asset
// missing: the show says so and plays on), and showMain must end by itself and return 0.
//
// Each run goes in a child process (showMain registers its window class once per process);
// the child checks what it saw and prints "show run: ok" only when everything held.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loop/frametiming.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "shell/shell.h"

namespace {

// Scripted time per frame, all of it run as update steps. Large, so that the ten seconds of the
// last fade take a hundred frames rather than six hundred of the slow software renderer.
const std::uint32_t frameMs = 100;
const std::uint32_t rowMs = 20;           // 64 rows make one order of 1.28 s
const std::uint32_t rowsPerOrder = 64;
const std::uint32_t lastOrder = 9;        // the music stays on its last row after this
const std::uint32_t giveUpMs = 120000;    // a show still running now would never end

std::uint32_t scriptTicks = 0;
std::uint32_t firstOrder = 0;  // where the script starts; the music plays from here
bool gaveUp = false;

struct FrameRecord {
    std::uint32_t order;
    std::uint32_t randomState;  // the shared generator as the frame starts
};
std::vector<FrameRecord> frames;

std::uint32_t scriptedTicks()
{
    return scriptTicks;
}

// Called once per frame, first thing: moves the clock on by one frame and says where the music
// is then.
std::uint32_t scriptedPosition()
{
    scriptTicks += frameMs;
    if (scriptTicks > giveUpMs && !gaveUp) {
        gaveUp = true;
        postMessage(frameLoop.window, msgClose, 0, 0);
    }
    const std::uint32_t rowsPlayed = scriptTicks / rowMs + firstOrder * rowsPerOrder;
    std::uint32_t order = rowsPlayed / rowsPerOrder;
    std::uint32_t row = rowsPlayed % rowsPerOrder;
    if (order > lastOrder) {
        order = lastOrder;
        row = rowsPerOrder - 1;
    }
    frames.push_back({order, showRandomState});
    return order | (row << 16);
}

// How many numbers the generator gave between two of its states; −1 past `limit`.
int drawsBetween(std::uint32_t from, std::uint32_t to, int limit = 100000)
{
    for (int draws = 0; draws <= limit; ++draws) {
        if (from == to)
            return draws;
        from = from * 214013u + 2531011u;
    }
    return -1;
}

struct ShowRun {
    int exitCode = -1;
    int swaps = 0;
    std::vector<std::string> faults;

    void expect(bool holds, const std::string& what)
    {
        if (!holds)
            faults.push_back(what);
    }
};

// Plays the show in an empty temporary directory with the music starting at `startOrder`.
ShowRun playShow(std::uint32_t startOrder)
{
    ShowRun run;
    char directory[] = "/tmp/show-run-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        run.faults.push_back("no temporary working directory");
        return run;
    }
    firstOrder = startOrder;
    headlessSetTickSource(scriptedTicks);
    scriptedMusicSetSource(scriptedPosition);
    // Every frame is counted by its swap, black ones too.
    frameLoop.swapEveryFrame = true;
    const int swapsBefore = headlessSwapCount();
    run.exitCode = showMain();
    run.swaps = headlessSwapCount() - swapsBefore;
    rmdir(directory);

    run.expect(run.exitCode == 0, "showMain returned " + std::to_string(run.exitCode));
    run.expect(!gaveUp, "the show did not end by itself within the scripted time");
    run.expect(run.swaps == int(frames.size()),
               "swaps " + std::to_string(run.swaps) + " for " + std::to_string(frames.size()) +
                   " frames: a frame was not drawn in full");
    return run;
}

[[noreturn]] void report(const ShowRun& run)
{
    for (const std::string& fault : run.faults)
        std::fprintf(stderr, "show run fault: %s\n", fault.c_str());
    if (run.faults.empty())
        std::fprintf(stderr, "show run: ok\n");
    std::fflush(stderr);
    std::_Exit(run.faults.empty() ? 0 : 1);
}

// The numbers the generator gave during frame k (from its start to the next frame's start).
int drawsDuring(std::size_t k)
{
    return drawsBetween(frames[k].randomState, frames[k + 1].randomState);
}

void playFromTheStart()
{
    ShowRun run = playShow(0);
    if (frames.size() < 2)
        report(run);

    std::vector<int> framesAt(lastOrder + 1, 0);
    for (const FrameRecord& frame : frames)
        ++framesAt[frame.order];
    for (std::uint32_t order = 0; order <= lastOrder; ++order)
        run.expect(framesAt[order] > 0, "no frame at order " + std::to_string(order));
    run.expect(frames.back().order == lastOrder, "the show ended before order 9");

    // Scene 5 fades out from full brightness at 0.0001 a step: about ten thousand steps.
    const int stepsAtLastOrder = framesAt[lastOrder] * int(frameMs);
    run.expect(stepsAtLastOrder >= 10000 && stepsAtLastOrder <= 10030 + int(frameMs),
               "order 9 lasted " + std::to_string(stepsAtLastOrder) + " steps");

    // Which scene drew each frame shows in its use of the shared generator: Scene 2 draws
    // numbers in every frame, Scene 3 none at all, Scene 5 only its 600 at entry. The first
    // frame at each order is the previous scene's last.
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        const std::uint32_t order = frames[k].order;
        const bool firstAtOrder = k == 0 || frames[k - 1].order != order;
        const int draws = drawsDuring(k);
        const std::string where =
            "frame " + std::to_string(k) + " at order " + std::to_string(order);
        if ((order == 4 || order == 5) && !(firstAtOrder && order == 4))
            run.expect(draws > 0, where + " drew no numbers: not Scene 2");
        if (order == 6 && !firstAtOrder)
            run.expect(draws == 0, where + " drew numbers: not Scene 3");
        if (order == 7 && firstAtOrder)
            run.expect(draws >= 200, where + ": Scene 4 did not set up after it");
        if (order == 8 && firstAtOrder)
            run.expect(draws >= 600, where + ": Scene 5 did not set up after it");
        if (order >= 8 && !firstAtOrder)
            run.expect(draws == 0, where + " drew numbers: not Scene 5");
    }
    report(run);
}

// With the music already at its end, every scene draws one frame and hands on.
void playFromTheLastOrder()
{
    ShowRun run = playShow(lastOrder);
    run.expect(frames.size() == 5, "frames " + std::to_string(frames.size()) + ", not 5");
    report(run);
}

// A GL context step fails: its box and those of the steps after it (which cannot succeed without
// it) in order, loading still runs to the music's start, the first frame's pump meets the quit
// message, the clean-up runs once and the exit code says the show failed.
void playWithAFailingGlStep(int step, const std::vector<std::string>& boxes)
{
    ShowRun run;
    char directory[] = "/tmp/show-run-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        run.faults.push_back("no temporary working directory");
        report(run);
    }
    headlessFailGlStep(step);
    headlessSetTickSource(scriptedTicks);
    scriptedMusicSetSource(scriptedPosition);
    const int boxesBefore = headlessErrorBoxCount();
    const int swapsBefore = headlessSwapCount();
    run.exitCode = showMain();
    rmdir(directory);

    run.expect(run.exitCode == 1, "showMain returned " + std::to_string(run.exitCode));
    const int shown = headlessErrorBoxCount() - boxesBefore;
    run.expect(shown == int(boxes.size()), std::to_string(shown) + " error boxes");
    for (int i = 0; i < shown && i < int(boxes.size()); ++i)
        run.expect(boxes[i] == headlessErrorBox(boxesBefore + i),
                   "box " + std::to_string(i + 1) + " said \"" +
                       headlessErrorBox(boxesBefore + i) + "\"");
    run.expect(scriptedMusicPlayCount() == 1, "loading did not run to the music's start");
    run.expect(frames.size() == 1,
               std::to_string(frames.size()) + " frames read the position, not 1");
    run.expect(headlessSwapCount() == swapsBefore, "a frame was drawn and swapped");
    run.expect(scriptedMusicStopCount() == 1,
               "the clean-up ran " + std::to_string(scriptedMusicStopCount()) + " times");
    report(run);
}

// Escape pressed while the show loads: the loading looks for it between its steps and leaves the
// rest out (the music is never loaded), the key stays queued, and the first frame's pump reads
// it: the show ends within a few frames, with its clean-up once and exit code 0.
void leaveWhileLoading()
{
    ShowRun run;
    char directory[] = "/tmp/show-run-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        run.faults.push_back("no temporary working directory");
        report(run);
    }
    headlessSetTickSource(scriptedTicks);
    scriptedMusicSetSource(scriptedPosition);
    headlessQueueNativeEvent(msgKeyDown, keyEscape, 1);
    run.exitCode = showMain();
    rmdir(directory);

    run.expect(run.exitCode == 0, "showMain returned " + std::to_string(run.exitCode));
    run.expect(scriptedMusicPlayCount() == 0, "the loading ran on to the music's start");
    run.expect(!frames.empty() && frames.size() <= 3,
               std::to_string(frames.size()) + " frames after Escape");
    run.expect(scriptedMusicStopCount() == 1,
               "the clean-up ran " + std::to_string(scriptedMusicStopCount()) + " times");
    report(run);
}

TEST(ShowRun, EscapeWhileLoadingLeavesTheRestOfTheLoadingOut)
{
    EXPECT_EXIT(leaveWhileLoading(), ::testing::ExitedWithCode(0), "show run: ok");
}

TEST(ShowRun, AFailingGlStepShowsItsBoxAndThoseAfterItThenEndsAtTheFirstFrame)
{
    const std::string choose = "Can't Find A Suitable PixelFormat.";
    const std::string set = "Can't Set The PixelFormat.";
    const std::string create = "Can't Create A GL Rendering Context.";
    const std::string activate = "Can't activate GLRC.";
    const std::vector<std::string> boxesFor[] = {
        {},
        {choose, set, create, activate},
        {set, create, activate},
        {create, activate},
        {activate},
    };
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EXIT(playWithAFailingGlStep(step, boxesFor[step]), ::testing::ExitedWithCode(0),
                    "show run: ok");
    }
}

TEST(ShowRun, PlaysTheFiveScenesFromTheFirstOrderToTheEndOfTheLastFade)
{
    EXPECT_EXIT(playFromTheStart(), ::testing::ExitedWithCode(0), "show run: ok");
}

TEST(ShowRun, StartedAtTheLastOrderEachSceneDrawsOneFrame)
{
    EXPECT_EXIT(playFromTheLastOrder(), ::testing::ExitedWithCode(0), "show run: ok");
}

}  // namespace
