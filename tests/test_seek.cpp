// A viewer's seek on the headless platform and the scripted music: the first picture after it,
// and every frame run before it, are those a still of that moment draws (capture --still): the
// chain starts again from its first scene with the shared random numbers reset and is
// fast-forwarded as an off-line render plays the song.
//
// Each run goes in a child process (showMain registers its window class once per process) that
// sends the hash of one picture and the random numbers' state back through a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "scenes/scenes.h"
#include "shell/controls.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

// The seek against the still: each child draws the show on the headless platform and sends the
// hash of one picture back. `seek`: the show plays from the start and Page Down is pressed twice
// at its 5th frame (scene 3, order 6); the picture wanted is the first one swapped after it.
// Otherwise the show starts as a still of the moment order 6 is reached, and the picture is the
// first swapped.
struct SeekChild {
    bool seek = false;
    int out = -1;
    int swaps = 0;
    bool pressed = false;
    std::uint32_t ticks = 0;
};
SeekChild seekChild;

std::uint32_t seekTicks()
{
    return seekChild.ticks;
}

std::uint32_t seekPosition()
{
    // The music as heard: order 0 until the show has started again for the seek, the start of
    // order 6 after it.
    if (viewerControls.restartOrder != 6 || frameLoop.restartWanted)
        return 0u;
    // The note is not part of the picture compared.
    viewerControls.noteShowing = false;
    return 6u;
}

void seekSwap(const unsigned char* rgba, int width, int height)
{
    SeekChild& c = seekChild;
    c.ticks += 16;
    c.swaps += 1;
    if (c.seek && !c.pressed) {
        if (c.swaps == 5) {
            // Twice in quick succession: the second press comes during the first one's
            // fast-forward, and goes one scene further than it.
            headlessQueueNativeEvent(msgKeyDown, keyPageDown, 1);
            headlessQueueNativeEvent(msgKeyDown, keyPageDown, 1);
            c.pressed = true;
        }
        return;
    }
    std::uint64_t hash = 14695981039346656037ull;
    const std::size_t size = std::size_t(width) * height * 4;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ rgba[i]) * 1099511628211ull;
    // The shared random numbers as the frame left them tell of every frame run before it.
    const std::uint64_t record[2] = {hash, showRandomState};
    if (write(c.out, record, sizeof record) != sizeof record)
        _exit(3);
    _exit(0);
}

struct Picture {
    std::uint64_t hash = 0, randomState = 0;
};

Picture seekChildPicture(bool seek)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        seekChild.seek = seek;
        seekChild.out = fds[1];
        if (chdir(SHOW_DATA_DIR) != 0)
            _exit(2);
        headlessSetTickSource(seekTicks);
        headlessSetSwapHook(seekSwap);
        scriptedMusicSetSource(seekPosition);
        std::fclose(stdout);  // the mesh loader's dots
        if (!seek) {
            ShowStart start;
            if (!parseShowStart("6:0", &start))
                _exit(5);
            start.still = true;
            startShowAt(start);
        }
        showMain();
        _exit(4);
    }
    close(fds[1]);
    std::uint64_t record[2] = {};
    const bool read1 = read(fds[0], record, sizeof record) == sizeof record;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(read1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return {record[0], record[1]};
}

}  // namespace

TEST(Seek, ShowsTheFrameAStillOfThatMomentDraws)
{
    const Picture still = seekChildPicture(false);
    const Picture seek = seekChildPicture(true);
    EXPECT_NE(still.hash, 0u);
    EXPECT_EQ(seek.hash, still.hash);
    EXPECT_EQ(seek.randomState, still.randomState);
}

namespace {

// --loop: the show plays to its end and starts again. The music is scripted: 16 ms a frame from
// the start for the first frames of each pass; then (first pass only) the song jumps to its
// last row, 200 ms a frame, so that the scenes run out quickly; the show's seek back to the
// start (musicSeek) begins the second pass. Each pass's first frames go back as picture hashes
// and random numbers.
constexpr int comparedFrames = 60;

struct LoopChild {
    int out = -1;
    int pass = 1;
    int frame = 0;  // position reads in this pass
    std::uint32_t ticks = 0;
    int seeksSeen = 0;
};
LoopChild loopChild;

std::uint32_t loopTicks()
{
    return loopChild.ticks;
}

std::uint32_t loopPosition()
{
    LoopChild& c = loopChild;
    if (scriptedMusicSeekCount() != c.seeksSeen) {
        c.seeksSeen = scriptedMusicSeekCount();
        c.pass += 1;
        c.frame = 0;
    }
    const int frame = c.frame++;
    if (c.pass == 1 && frame >= comparedFrames) {
        c.ticks += 200;
        return 9u | (63u << 16);
    }
    c.ticks += 16;
    // 64 rows of 20 ms an order.
    const std::uint32_t rows = std::uint32_t(frame) * 16 / 20;
    return (rows / 64) | ((rows % 64) << 16);
}

void loopSwap(const unsigned char* rgba, int width, int height)
{
    LoopChild& c = loopChild;
    if (c.frame > comparedFrames || c.pass > 2)
        return;
    std::uint64_t hash = 14695981039346656037ull;
    const std::size_t size = std::size_t(width) * height * 4;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ rgba[i]) * 1099511628211ull;
    const std::uint64_t record[3] = {std::uint64_t(c.pass), hash, showRandomState};
    if (write(c.out, record, sizeof record) != sizeof record)
        _exit(3);
    if (c.pass == 2 && c.frame == comparedFrames)
        _exit(0);
}

}  // namespace

TEST(Loop, TheSecondPassIsTheFirstOverAgain)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        loopChild.out = fds[1];
        if (chdir(SHOW_DATA_DIR) != 0)
            _exit(2);
        headlessSetTickSource(loopTicks);
        headlessSetSwapHook(loopSwap);
        scriptedMusicSetSource(loopPosition);
        loopChild.seeksSeen = scriptedMusicSeekCount();
        viewerControls.loop = true;
        std::fclose(stdout);  // the mesh loader's dots
        showMain();
        _exit(4);
    }
    close(fds[1]);
    std::vector<std::vector<std::uint64_t>> passes(3);
    std::uint64_t record[3];
    while (read(fds[0], record, sizeof record) == sizeof record) {
        if (record[0] <= 2) {
            passes[record[0]].push_back(record[1]);
            passes[record[0]].push_back(record[2]);
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_GT(passes[1].size(), 40u);
    EXPECT_EQ(passes[2], passes[1]);
}
