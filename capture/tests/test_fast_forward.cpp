// Fast-forward against drawing every frame: the whole show runs twice on the virtual frame clock
// and the off-line music, as capture runs it, with the real assets: once drawing every frame,
// once drawing only some frames spread over all five scenes and running the others without
// drawing. Every frame drawn in both runs must be the same picture, down to the last pixel.
//
// Each run goes in a child process (showMain registers its window class once per process) that
// sends the frame number and a hash of each picture it drew back through a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "capture/frametime.h"
#include "loop/frameloop.h"
#include "music/offline.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// Two frames a second: the software renderer draws the whole show (about a minute and a half)
// in under two hundred frames, and every frame runs 500 steps, so particles wrap and fades move
// between any two of them.
constexpr std::uint32_t fps = 2;
// The frames drawn by the fast-forwarding run: every 5th, which lands several times in each
// scene (the shortest, Scene 3, lasts one order of the music, some 9 s).
constexpr std::uint64_t drawnEvery = 5;

struct ChildRun {
    bool drawAll = true;
    int out = -1;
    std::uint64_t frame = 0;
    std::vector<float> samples;
};
ChildRun child;

std::uint32_t childTicks()
{
    return frameMilliseconds(child.frame, fps);
}

// The clock and the music move to the next frame, as capture moves them.
void nextFrame()
{
    const std::uint32_t rate = offlineMusicFrequency();
    const std::uint64_t from = frameFirstSample(child.frame, fps, rate);
    const std::uint64_t to = frameFirstSample(child.frame + 1, fps, rate);
    child.samples.resize(std::size_t(to - from) * 2);
    offlineMusicRender(child.samples.data(), std::size_t(to - from));
    child.frame += 1;
    // A show that runs on far past its end would never finish the test.
    if (child.frame > 1000)
        postQuitMessage(0);
}

void onSwap(const unsigned char* rgba, int width, int height)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the picture
    const std::size_t size = std::size_t(width) * height * 4;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ rgba[i]) * 1099511628211ull;
    const std::uint64_t record[2] = {child.frame, hash};
    if (write(child.out, record, sizeof record) != sizeof record)
        _exit(3);
    nextFrame();
}

bool skipping()
{
    return !child.drawAll && child.frame % drawnEvery != drawnEvery - 1;
}

// Frame number → picture hash of one whole run of the show.
std::map<std::uint64_t, std::uint64_t> runShow(bool drawAll)
{
    std::map<std::uint64_t, std::uint64_t> hashes;
    int fds[2];
    if (pipe(fds) != 0)
        return hashes;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        child.drawAll = drawAll;
        child.out = fds[1];
        if (chdir(SHOW_DATA_DIR) != 0)
            _exit(2);
        headlessSetTickSource(childTicks);
        headlessSetSwapHook(onSwap);
        struct SkippingClock : FrameClock {
            bool skipping() override { return ::skipping(); }
            void frameSkipped() override { nextFrame(); }
        } clock;
        frameLoop.clock = &clock;
        std::fclose(stdout);  // the mesh loader's dots
        _exit(showMain());
    }
    close(fds[1]);
    std::uint64_t record[2];
    while (read(fds[0], record, sizeof record) == sizeof record)
        hashes[record[0]] = record[1];
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return hashes;
}

}  // namespace

TEST(FastForward, SkippedFramesLeaveTheSamePicturesInEveryScene)
{
    if (access(SHOW_DATA_DIR "/korvi.ac", R_OK) != 0)
        GTEST_SKIP() << "no assets in " SHOW_DATA_DIR;
    const std::map<std::uint64_t, std::uint64_t> drawn = runShow(true);
    const std::map<std::uint64_t, std::uint64_t> forwarded = runShow(false);
    // The show ends by itself well before the guard, after all five scenes.
    ASSERT_GT(drawn.size(), 150u);
    ASSERT_LT(drawn.size(), 1000u);
    ASSERT_EQ(forwarded.size(), drawn.size() / drawnEvery);
    for (const auto& [frame, hash] : forwarded) {
        const auto full = drawn.find(frame);
        ASSERT_NE(full, drawn.end()) << "frame " << frame;
        EXPECT_EQ(hash, full->second) << "frame " << frame << " (" << frame / fps << " s)";
    }
}
