// Scene 5, the finale: the credit slide table, slide 4's stop in order 9, the fade and the end
// condition over tables of music positions and step counts, the particles' use of the shared
// generator, and headless frames (the slides along the top edge, truncated positions, the one
// black frame when entered at order 9).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "scenes/scene5.h"
#include "scenes/scenes.h"
#include "tests/support/scenetest.h"

namespace {

const std::uint32_t anyRow = 1000;

// Slides 1 and 3 move rightwards, 2 and 4 leftwards.
const float slideDirection[scene5SlideCount] = {1.0f, -1.0f, 1.0f, -1.0f};

struct SlideCase {
    std::uint32_t order, row;
    // Per slide: 'R' rises and moves, 'F' falls and moves, '-' holds.
    const char* rules;
};

// Every slide starts half visible in mid-screen, so that a rise, a fall and a move all show.
void checkSlides(const SlideCase& c)
{
    Scene5State state;
    scene5SetUp(state);
    for (CreditSlide& slide : state.slides) {
        slide.slideX = 300.0f;
        slide.slideAlpha = 0.5f;
    }
    const int steps = 10;
    for (int i = 0; i < steps; ++i)
        scene5Update(state, c.order, c.row);
    for (int s = 0; s < scene5SlideCount; ++s) {
        const CreditSlide& slide = state.slides[s];
        float alphaChange = 0.0f, move = 0.0f;
        if (c.rules[s] != '-') {
            alphaChange = (c.rules[s] == 'R' ? 1.0f : -1.0f) * steps * 0.0008f;
            move = slideDirection[s] * steps * 0.15f;
        }
        EXPECT_NEAR(slide.slideAlpha - 0.5f, alphaChange, 1e-5f)
            << "order " << c.order << " row " << c.row << " slide " << s + 1;
        EXPECT_NEAR(slide.slideX - 300.0f, move, 1e-3f)
            << "order " << c.order << " row " << c.row << " slide " << s + 1;
    }
}

TEST(Scene5Update, SlideTable)
{
    const SlideCase cases[] = {
        {8, 0, "R---"},   {8, 15, "R---"},  {8, 16, "FR--"},  {8, 31, "FR--"},
        {8, 32, "-FR-"},  {8, 47, "-FR-"},  {8, 48, "--FR"},  {8, 63, "--FR"},
        {8, anyRow, "--FR"}, {9, 0, "---F"}, {9, 63, "---F"}, {9, anyRow, "---F"},
        {7, 0, "----"},   {7, 50, "----"},  {10, 0, "----"},  {10, 50, "----"},
        {0, 0, "----"},
    };
    for (const SlideCase& c : cases)
        checkSlides(c);
}

// Alphas stop at the first value >= 1 or <= 0; a slide moves all the same in order 8.
TEST(Scene5Update, SlideAlphaStopsButTheSlideKeepsMoving)
{
    struct {
        std::uint32_t row;
        int slide;
        float startAlpha;
        float alphaMin, alphaMax;
    } const cases[] = {
        {0, 0, 0.0f, 1.0f, 1.0008f},    // code rises for 2000 steps
        {20, 0, 1.0f, -0.0008f, 0.0f},  // code falls
        {20, 1, 0.0f, 1.0f, 1.0008f},   // tsavel rises
        {60, 2, 1.0f, -0.0008f, 0.0f},  // music falls
        {60, 3, 0.0f, 1.0f, 1.0008f},   // hundo rises
    };
    for (const auto& c : cases) {
        Scene5State state;
        scene5SetUp(state);
        state.slides[c.slide].slideAlpha = c.startAlpha;
        const float startX = state.slides[c.slide].slideX;
        for (int i = 0; i < 2000; ++i)
            scene5Update(state, 8, c.row);
        const CreditSlide& slide = state.slides[c.slide];
        EXPECT_GE(slide.slideAlpha, c.alphaMin) << "slide " << c.slide + 1 << " row " << c.row;
        EXPECT_LE(slide.slideAlpha, c.alphaMax) << "slide " << c.slide + 1 << " row " << c.row;
        EXPECT_NEAR(slide.slideX - startX, slideDirection[c.slide] * 300.0f, 0.1f)
            << "slide " << c.slide + 1 << " row " << c.row;
    }
}

// In order 9 slide 4 moves only while its alpha is above 0: it still moves in the step in which
// the alpha reaches zero or below, and never after.
TEST(Scene5Update, SlideFourStopsInOrderNineWhenItsAlphaIsGone)
{
    struct {
        float startAlpha;
        int moves;
    } const cases[] = {
        {0.001f, 2},    // 0.0002, then −0.0006: two moves
        {0.0008f, 1},   // exactly 0 after one step
        {0.0016f, 2},   // exactly 0 after two steps
        {0.0f, 0},      // already gone
        {-0.0005f, 0},  // overshot below zero
        {1.0f, 1250},   // a full fall
    };
    for (const auto& c : cases) {
        Scene5State state;
        scene5SetUp(state);
        state.slides[3].slideX = 100.0f;
        state.slides[3].slideAlpha = c.startAlpha;
        for (int i = 0; i < 1500; ++i)
            scene5Update(state, 9, 5);
        EXPECT_NEAR(100.0f - state.slides[3].slideX, c.moves * 0.15f, 0.02f)
            << "start alpha " << c.startAlpha;
        EXPECT_LE(state.slides[3].slideAlpha, 0.0f) << "start alpha " << c.startAlpha;
        EXPECT_GT(state.slides[3].slideAlpha, -0.0008f) << "start alpha " << c.startAlpha;
    }
}

struct FadeCase {
    const char* what;
    std::vector<Stretch> runs;
    float fadeMin, fadeMax;
};

TEST(Scene5Update, FadeInAndTheSlowFadeOut)
{
    const FadeCase cases[] = {
        {"one step in order 8", {{8, 0, 1}}, 0.002f, 0.002f},
        {"orders below 9 fade in", {{4, 0, 250}}, 0.499f, 0.501f},
        {"full: stops at the first value >= 1", {{8, 30, 900}}, 1.0f, 1.002f},
        {"order 10 holds", {{8, 0, 250}, {10, 0, 5000}}, 0.499f, 0.501f},
        {"order 9 from black holds at 0", {{9, 0, 100}}, 0.0f, 0.0f},
        {"order 9 falls by 0.0001 a step", {{8, 0, 900}, {9, 0, 5000}}, 0.49f, 0.51f},
        {"order 9 stops at the first value <= 0", {{8, 0, 900}, {9, 40, 12000}}, -0.0001f,
         0.0f},
    };
    for (const FadeCase& c : cases) {
        Scene5State state;
        scene5SetUp(state);
        runStretches(state, c.runs, scene5Update);
        EXPECT_GE(state.fade, c.fadeMin) << c.what;
        EXPECT_LE(state.fade, c.fadeMax) << c.what;
    }
}

TEST(Scene5Update, EndsOnlyAtOrderNineWithTheFadeGone)
{
    struct {
        std::uint32_t order;
        float fade;
        bool finished;
    } const cases[] = {
        {9, 0.0f, true},    {9, -0.00005f, true}, {9, 0.00001f, false}, {9, 1.0f, false},
        {8, 0.0f, false},   {10, 0.0f, false},    {10, -0.1f, false},   {0, 0.0f, false},
    };
    for (const auto& c : cases) {
        Scene5State state;
        scene5SetUp(state);
        state.fade = c.fade;
        EXPECT_EQ(scene5Finished(state, c.order), c.finished)
            << "order " << c.order << " fade " << c.fade;
    }

    // From full brightness the fade-out takes about ten thousand steps.
    Scene5State state;
    scene5SetUp(state);
    for (int i = 0; i < 600; ++i)
        scene5Update(state, 8, 50);
    int steps = 0;
    while (!scene5Finished(state, 9) && steps < 20000) {
        scene5Update(state, 9, 0);
        ++steps;
    }
    EXPECT_GT(steps, 9950);
    EXPECT_LT(steps, 10100);
}

// Three numbers per particle in the order x, z, speed; a speed remainder below 8 counts as 8;
// particles wrap at 10 without drawing any number.
TEST(Scene5SetUp, ParticlesDrawSixHundredNumbersInOrderAndWrapWithoutDrawing)
{
    const std::uint32_t start = 777;
    showRandomState = start;
    Scene5State state;
    scene5SetUp(state);
    EXPECT_EQ(randomDrawsSince(start), 600);
    for (int i = 0; i < scene5ParticleCount; ++i) {
        const int x = randomValueAfter(start, 3 * i + 1);
        const int z = randomValueAfter(start, 3 * i + 2);
        const int speed = randomValueAfter(start, 3 * i + 3);
        EXPECT_FLOAT_EQ(state.particleY[i], i * 0.1f - 10.0f) << i;
        EXPECT_FLOAT_EQ(state.particleX[i], (x % 200 - 100) * 0.00125f) << i;
        EXPECT_FLOAT_EQ(state.particleZ[i], (z % 200 - 100) * 0.00125f) << i;
        EXPECT_FLOAT_EQ(state.particleSpeed[i], std::max(speed % 40, 8) * 0.0001f) << i;
    }
    for (int s = 0; s < scene5SlideCount; ++s)
        EXPECT_EQ(state.slides[s].slideAlpha, 0.0f);
    EXPECT_EQ(state.slides[0].slideX, -256.0f);
    EXPECT_EQ(state.slides[1].slideX, 640.0f);
    EXPECT_EQ(state.slides[2].slideX, -256.0f);
    EXPECT_EQ(state.slides[3].slideX, 640.0f);

    state.particleY[5] = 9.5f;
    state.particleSpeed[5] = 0.5f;
    const float x = state.particleX[5], z = state.particleZ[5];
    const std::uint32_t before = showRandomState;
    for (int i = 0; i < 3000; ++i)
        scene5Update(state, 8, 0);
    EXPECT_EQ(showRandomState, before);
    EXPECT_EQ(state.particleX[5], x);
    EXPECT_EQ(state.particleZ[5], z);
    EXPECT_EQ(state.particleSpeed[5], 0.5f);
    // Wrapped to −10 in the first step, then 2999 steps of 0.5 with a wrap every 40.
    EXPECT_FLOAT_EQ(state.particleY[5], -10.0f + (2999 % 40) * 0.5f);
}

class Scene5Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeSceneGl());
        // Everything but the credits dark.
        for (unsigned texture : {texture2, texture3, texture4, texture5})
            setTextureGrey(texture, 0);
        scene5SetUp(state);
        state.fade = 1.0f;
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }

    // Only slide s showing, at x, fully opaque.
    void showOnly(int s, float x)
    {
        for (CreditSlide& slide : state.slides)
            slide.slideAlpha = 0.0f;
        state.slides[s].slideX = x;
        state.slides[s].slideAlpha = 1.0f;
    }

    LitRegion drawnRegion()
    {
        scene5Draw(state);
        return litRegion(readPicture(), 0, 100);
    }

    Scene5State state;
};

// Each slide lights rows 5 to 68, and moves the right way in the rows it moves in.
TEST_F(Scene5Frame, SlidesRunAlongTheTopEdgeTheRightWay)
{
    struct {
        int slide;
        std::uint32_t row;
        int shift;  // after 200 steps of 0.15
    } const cases[] = {{0, 0, 30}, {1, 16, -30}, {2, 32, 30}, {3, 48, -30}};
    for (const auto& c : cases) {
        showOnly(c.slide, 200.0f);
        const LitRegion before = drawnRegion();
        EXPECT_EQ(before.top, 5) << "slide " << c.slide + 1;
        EXPECT_EQ(before.bottom, 68) << "slide " << c.slide + 1;
        EXPECT_EQ(before.left, 200) << "slide " << c.slide + 1;
        EXPECT_EQ(before.right, 455) << "slide " << c.slide + 1;

        for (int i = 0; i < 200; ++i)
            scene5Update(state, 8, c.row);
        state.slides[c.slide].slideAlpha = 1.0f;
        const LitRegion after = drawnRegion();
        EXPECT_EQ(after.top, 5) << "slide " << c.slide + 1;
        EXPECT_EQ(after.bottom, 68) << "slide " << c.slide + 1;
        EXPECT_NEAR(after.left - before.left, c.shift, 1) << "slide " << c.slide + 1;
        EXPECT_NEAR(after.right - before.right, c.shift, 1) << "slide " << c.slide + 1;
    }
}

// Positions are truncated towards zero, not floored.
TEST_F(Scene5Frame, SlidePositionsTruncateTowardsZero)
{
    struct {
        float slideX;
        int left, right;  // lit columns; right < left for none
    } const cases[] = {
        {-0.7f, 0, 255},  {-255.9f, 0, 0},  {-256.5f, 0, -1},
        {100.9f, 100, 355}, {639.5f, 639, 639}, {-10.2f, 0, 245},
    };
    for (const auto& c : cases) {
        showOnly(0, c.slideX);
        const LitRegion lit = drawnRegion();
        if (c.right < c.left) {
            EXPECT_EQ(lit.count, 0) << c.slideX;
            continue;
        }
        EXPECT_EQ(lit.left, c.left) << c.slideX;
        EXPECT_EQ(lit.right, c.right) << c.slideX;
    }
}

// Entered at order 9 the fade never rises: one black frame, then the scene ends.
TEST_F(Scene5Frame, EnteredAtOrderNineDrawsOneBlackFrame)
{
    for (unsigned texture : {texture2, texture3, texture4, texture5})
        setTextureGrey(texture, 255);
    headlessSetTicks(20000);
    frameLoop.sceneClock.startTick = 0;
    scriptedMusicSetPosition(9, 0);
    const int swapsBefore = headlessSwapCount();
    EXPECT_TRUE(runScene5());
    EXPECT_EQ(headlessSwapCount() - swapsBefore, 1);

    const unsigned char* shown = headlessPixels();
    int brightest = 0;
    for (int i = 0; i < 640 * 480 * 4; i += 4)
        brightest = std::max({brightest, int(shown[i]), int(shown[i + 1]), int(shown[i + 2])});
    EXPECT_EQ(brightest, 0);
}

}  // namespace
