// show --sharp's picture size: the steps it chooses from, and the choice at each scene's cut
// from the first frame's cost and what the scenes before it cost against what was expected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/sharpsize.h"

namespace {

std::string sizesText(const std::vector<PictureSize>& sizes)
{
    std::string text;
    for (const PictureSize& size : sizes)
        text += (text.empty() ? "" : " ") + std::to_string(size.width) + "x" + std::to_string(size.height);
    return text;
}

const std::vector<PictureSize> screenSizes = sharpSizes({1440, 1080});
constexpr double budget = 1.0 / 60.0;
constexpr PictureSize design{640, 480};

}  // namespace

TEST(SharpSizing, StepsFromTheDesignUpToTheScreen)
{
    const struct {
        PictureSize largest;
        const char* sizes;
    } cases[] = {
        {{1440, 1080}, "640x480 800x600 960x720 1120x840 1280x960 1440x1080"},
        {{1000, 750}, "640x480 800x600 960x720 1000x750"},
        {{800, 600}, "640x480 800x600"},
        {{640, 480}, "640x480"},
        {{480, 360}, "480x360"},  // a window smaller than the design: its own size only
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizesText(sharpSizes(c.largest)), c.sizes) << c.largest.width;
}

TEST(SharpSizing, TakesTheLargestSizeWhoseExpectedFrameFits)
{
    const SharpSizing sizing(screenSizes, budget);
    const double ratio = SharpSizing::firstSeenOverExpected;
    // Expected: the first frame's time in proportion to the pixels, times the factor.
    const struct {
        double firstFrameMs;
        PictureSize drawnAt;
        int step;
    } cases[] = {
        {16.6 / 5.0625 / ratio, design, 5},         // just fits the full 1440x1080
        {16.8 / 5.0625 / ratio, design, 4},         // just does not
        {4.0, design, 2},                           // 6 ms at 640x480: 960x720 is 13.5 ms
        {4.0 * 2.25, {960, 720}, 2},                // the same cost per pixel, drawn larger
        {12.0, design, 0},                          // 18 ms: none fits
    };
    for (const auto& c : cases) {
        const SharpSizing::Choice choice = sizing.choose(c.firstFrameMs / 1000.0, c.drawnAt);
        EXPECT_EQ(choice.step, c.step) << c.firstFrameMs;
        EXPECT_LE(choice.expectedSeconds, c.step == 0 ? 1.0 : budget) << c.firstFrameMs;
    }
    EXPECT_NE(sizing.choose(0.012, design).why.find("none fits"), std::string::npos);
    // Nothing timed: the smallest size.
    EXPECT_EQ(sizing.choose(0.0, design).step, 0);
}

TEST(SharpSizing, AtTheCutStepsDownAfterAnOverrunAndUpAfterRoom)
{
    // Each scene's first frame costs the same; 960x720 is expected to fit at the start.
    const double first = 0.004;
    SharpSizing sizing(screenSizes, budget);
    SharpSizing::Choice choice = sizing.choose(first, design);
    ASSERT_EQ(choice.step, 2);

    // The scene ran at twice what was expected: the next steps down.
    sizing.sceneRan(choice, 2.0 * choice.expectedSeconds, 2.0 * choice.expectedSeconds);
    SharpSizing::Choice next = sizing.choose(first, design);
    EXPECT_LT(next.step, choice.step);

    // Its mean fitted but a 4-second stretch ran far beyond the allowance of one: down again.
    choice = next;
    sizing.sceneRan(choice, choice.expectedSeconds,
                    3.0 * SharpSizing::stretchAllowance * choice.expectedSeconds);
    next = sizing.choose(first, design);
    EXPECT_LT(next.step, choice.step);

    // Scenes that ran at a third of what was expected: up, step by step as the factor follows.
    int before = next.step;
    for (int scene = 0; scene < 8; ++scene) {
        choice = sizing.choose(first, design);
        sizing.sceneRan(choice, choice.expectedSeconds / 3.0, choice.expectedSeconds / 3.0);
    }
    EXPECT_GT(sizing.choose(first, design).step, before);

    // A scene with no frame timed (fast-forwarded past) teaches nothing.
    const double factor = sizing.seenOverExpected();
    sizing.sceneRan(sizing.choose(first, design), 0.0, 0.0);
    EXPECT_EQ(sizing.seenOverExpected(), factor);
}

TEST(SharpSizing, APageThatGrowsOrShrinksGivesTheNextCutItsSizes)
{
    // A browser's page behind its start screen, then full screen; later turned to a narrower one.
    SharpSizing sizing(sharpSizes({960, 720}), budget);
    sizing.sceneRan(sizing.choose(0.001, design), 0.004, 0.004);
    const double factor = sizing.seenOverExpected();
    sizing.setLargest({1440, 1080});
    EXPECT_EQ(sizesText(sizing.sizes()), "640x480 800x600 960x720 1120x840 1280x960 1440x1080");
    EXPECT_EQ(sizing.seenOverExpected(), factor);  // what was learned stays
    EXPECT_EQ(sizing.choose(0.0001, design).step, 5);
    sizing.setLargest({520, 390});
    EXPECT_EQ(sizesText(sizing.sizes()), "520x390");
    EXPECT_EQ(sizing.choose(0.0001, design).step, 0);
}
