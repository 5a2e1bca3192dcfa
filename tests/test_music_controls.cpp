// A pause in the libopenmpt music layer, played for real through the default device (SDL's dummy
// driver under CTest) and the silent device: once the layer says it holds, the position stands
// still however long the pause lasts, and after the resume it goes on from there.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "music/music.h"
#include "tests/support/tenordermodule.h"
#include "tests/support/waitfor.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::waitFor;

}  // namespace

TEST(MusicPause, ThePositionHoldsUntilTheResumeAndGoesOnFromThere)
{
    // Rows of 78 ms: a song of three seconds.
    const std::vector<unsigned char> module = tenOrderModule(Ending::plain, 32);
    for (const std::int32_t device : {musicDefaultDevice, musicSilentDevice}) {
        SCOPED_TRACE(device == musicSilentDevice ? "silent device" : "default device");
        ASSERT_EQ(musicInit(device, 44100), 1);
        const MusicHandle music = musicLoad(module.data(), module.size());
        ASSERT_NE(music, 0u);
        ASSERT_TRUE(musicStart());
        ASSERT_TRUE(musicPlay(music));
        ASSERT_TRUE(waitFor([&] { return musicGetPosition(music) != 0u; }));

        musicPause(true);
        ASSERT_TRUE(waitFor([&] { return musicHeld(music); }));
        const std::uint32_t held = musicGetPosition(music);
        // Four rows' time of pause: the position never moves, the layer goes on holding.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(320);
        while (Clock::now() < until) {
            EXPECT_EQ(musicGetPosition(music), held);
            EXPECT_TRUE(musicHeld(music));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        musicPause(false);
        EXPECT_TRUE(waitFor([&] { return !musicHeld(music); }));
        EXPECT_TRUE(waitFor([&] { return musicGetPosition(music) != held; }));
        const std::uint32_t after = musicGetPosition(music);
        // On from the held row: the next row or the one after, not a jump.
        const auto rowIndex = [](std::uint32_t word) { return (word & 0xFFFFu) * 4 + (word >> 16); };
        EXPECT_GT(rowIndex(after), rowIndex(held));
        EXPECT_LE(rowIndex(after), rowIndex(held) + 2);
        musicStop();
        musicFree(music);
    }
}
