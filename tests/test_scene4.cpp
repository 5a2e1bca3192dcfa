// Scene 4, rising balls, falling cubes and the greets zoom: the fades and the greets rules
// over tables of music positions and step counts, the particles' use of the shared generator,
// and headless frames of the greets copies.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "scenes/scene4.h"
#include "scenes/scenes.h"
#include "tests/support/scenetest.h"

namespace {

struct Range {
    float min, max;
};

struct GreetsCase {
    const char* what;
    std::vector<Stretch> runs;  // from the state at entry
    Range fade, alpha, spacing;
};

void expectIn(float value, Range range, const char* name, const char* what)
{
    EXPECT_GE(value, range.min) << name << ": " << what;
    EXPECT_LE(value, range.max) << name << ": " << what;
}

void checkGreets(const GreetsCase& c)
{
    Scene4State state;
    scene4SetUp(state);
    runStretches(state, c.runs, scene4Update);
    expectIn(state.fade, c.fade, "fade", c.what);
    expectIn(state.greetsAlpha, c.alpha, "greetsAlpha", c.what);
    expectIn(state.greetsSpacing, c.spacing, "greetsSpacing", c.what);
}

const Range zero = {0.0f, 0.0f};
const Range fullFade = {1.0f, 1.002f};
const Range fullAlpha = {0.1f, 0.1001f};
const Range startSpacing = {40.0f, 40.0f};
const Range convergedSpacing = {-0.03f, 0.0f};
const Range spreadSpacing = {45.0f, 45.01f};

TEST(Scene4Update, FadeAndGreetsFollowOrderAndRow)
{
    const GreetsCase cases[] = {
        {"order 6 does not fade in", {{6, 0, 800}}, zero, zero, startSpacing},
        {"order 8 does not fade in", {{8, 10, 800}}, zero, zero, startSpacing},
        {"one step", {{7, 0, 1}}, {0.002f, 0.002f}, zero, startSpacing},
        {"no greets before the fade is full", {{7, 0, 450}}, {0.899f, 0.901f}, zero,
         startSpacing},
        {"the greets converge once the fade is full",
         {{7, 0, 600}},
         fullFade,
         {0.0095f, 0.0101f},
         {36.9f, 37.1f}},
        {"converged: alpha at its first value >= 0.1, spacing at its first <= 0",
         {{7, 0, 3000}},
         fullFade,
         fullAlpha,
         convergedSpacing},
        {"row 47 still fades in, but rows from 46 spread the copies",
         {{7, 47, 100}},
         {0.199f, 0.201f},
         zero,
         {40.99f, 41.01f}},
        {"row 48 and later never fade in; the spread stops at the first value >= 45",
         {{7, 48, 1000}},
         zero,
         zero,
         spreadSpacing},
        {"from converged, rows 48-58 spread and hold the rest",
         {{7, 0, 3000}, {7, 50, 2000}, {7, 58, 2600}},
         fullFade,
         fullAlpha,
         spreadSpacing},
        {"half way through the spread", {{7, 0, 3000}, {7, 48, 2000}}, fullFade, fullAlpha,
         {19.9f, 20.05f}},
        {"row 59 fades out to the first value <= 0",
         {{7, 0, 3000}, {7, 59, 700}},
         {-0.002f, 0.0f},
         fullAlpha,
         {6.9f, 7.05f}},
        {"order 8 does not fade out", {{7, 0, 3000}, {8, 59, 700}}, fullFade, fullAlpha,
         {6.9f, 7.05f}},
        {"no convergence after a fade-out", {{7, 0, 600}, {7, 59, 700}, {6, 0, 500}},
         {-0.002f, 0.0f}, {0.0095f, 0.0101f}, {43.9f, 44.1f}},
    };
    for (const GreetsCase& c : cases)
        checkGreets(c);
}

// Rows 46 and 47 with a full fade: one rule takes 0.03 while the spacing is above 0, the other
// adds 0.01 while it is below 45, so the spacing stays within a few hundredths of zero.
TEST(Scene4Update, GreetsRulesAlternateAtRows46And47)
{
    for (std::uint32_t row : {46u, 47u}) {
        Scene4State state;
        scene4SetUp(state);
        for (int i = 0; i < 3000; ++i)
            scene4Update(state, 7, 0);
        for (int i = 0; i < 2000; ++i) {
            scene4Update(state, 7, row);
            ASSERT_GT(state.greetsSpacing, -0.03f) << "row " << row << " step " << i;
            ASSERT_LT(state.greetsSpacing, 0.02f) << "row " << row << " step " << i;
        }
        expectIn(state.fade, fullFade, "fade", "alternation");
        expectIn(state.greetsAlpha, fullAlpha, "greetsAlpha", "alternation");
    }
}

// Particles take four numbers each in the order x, size, z, speed; a speed remainder below 8
// counts as 8.
TEST(Scene4SetUp, ParticlesDrawTwoHundredNumbersInOrder)
{
    const std::uint32_t start = 12345;
    showRandomState = start;
    Scene4State state;
    scene4SetUp(state);
    EXPECT_EQ(randomDrawsSince(start), 200);
    bool sawSlowRemainder = false;
    for (int i = 0; i < scene4ParticleCount; ++i) {
        const int x = randomValueAfter(start, 4 * i + 1);
        const int size = randomValueAfter(start, 4 * i + 2);
        const int z = randomValueAfter(start, 4 * i + 3);
        const int speed = randomValueAfter(start, 4 * i + 4);
        sawSlowRemainder |= speed % 40 < 8;
        EXPECT_FLOAT_EQ(state.particleY[i], i * 0.2f - 5.0f) << i;
        EXPECT_FLOAT_EQ(state.particleX[i], (x % 200 - 100) / 300.0f) << i;
        EXPECT_FLOAT_EQ(state.particleSize[i], (size % 10) * 0.02f) << i;
        EXPECT_FLOAT_EQ(state.particleZ[i], (z % 200 - 100) / 300.0f) << i;
        EXPECT_FLOAT_EQ(state.particleSpeed[i], std::max(speed % 40, 8) * 0.0001f) << i;
    }
    EXPECT_TRUE(sawSlowRemainder) << "pick a start whose speeds include a remainder below 8";
    EXPECT_EQ(state.fade, 0.0f);
    EXPECT_EQ(state.greetsAlpha, 0.0f);
    EXPECT_EQ(state.greetsSpacing, 40.0f);
}

// A particle that reaches exactly 5 wraps to −5 and draws one number for its new size; one that
// stays below 5 draws nothing.
TEST(Scene4Update, WrappingParticleDrawsOneNewSize)
{
    Scene4State state;
    scene4SetUp(state);
    for (int i = 0; i < scene4ParticleCount; ++i) {
        state.particleY[i] = 0.0f;
        state.particleSpeed[i] = 0.0f;
    }
    state.particleY[3] = 4.5f;
    state.particleSpeed[3] = 0.5f;
    state.particleY[7] = 4.25f;
    state.particleSpeed[7] = 0.5f;
    const float x = state.particleX[3], z = state.particleZ[3];
    const std::uint32_t start = showRandomState;

    scene4Update(state, 7, 0);
    EXPECT_EQ(randomDrawsSince(start), 1);
    EXPECT_EQ(state.particleY[3], -5.0f);
    EXPECT_FLOAT_EQ(state.particleSize[3], (randomValueAfter(start, 1) % 10) * 0.02f);
    EXPECT_EQ(state.particleX[3], x);
    EXPECT_EQ(state.particleZ[3], z);
    EXPECT_EQ(state.particleSpeed[3], 0.5f);
    EXPECT_EQ(state.particleY[7], 4.75f);
}

// The greets texture is lit only in its middle half each way, so every copy lights a box a
// quarter of its size in from each edge, and the copies together light a box whose centre is
// the centre of the zoom.
class Scene4Greets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeSceneGl());
        setTextureGrey(texture3, 0);
        setTextureGrey(texture4, 0);
        std::vector<unsigned char> image(8 * 8 * 3, 0);
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x)
                for (int c = 0; c < 3; ++c)
                    image[(y * 8 + x) * 3 + c] = 255;
        glBindTexture(GL_TEXTURE_2D, greets);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
        scene4SetUp(state);
        // The balls and cubes out of sight: only the greets copies light pixels.
        for (float& y : state.particleY)
            y = 1000.0f;
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }

    Scene4State state;
};

TEST_F(Scene4Greets, CopiesAreCentredOn320By256)
{
    struct {
        float spacing;
        int minWidth;  // of the lit box: the largest copy's middle half
    } const cases[] = {{0.0f, 256}, {-0.02f, 256}, {4.0f, 292}, {10.5f, 350}, {20.0f, 436}};
    for (const auto& c : cases) {
        state.fade = 1.0f;
        state.greetsAlpha = 0.1f;
        state.greetsSpacing = c.spacing;
        scene4Draw(state);
        const LitRegion lit = litRegion(readPicture(), 0, 0);
        ASSERT_GT(lit.count, 0) << c.spacing;
        EXPECT_NEAR((lit.left + lit.right + 1) / 2.0, 320.0, 1.0) << c.spacing;
        EXPECT_NEAR((lit.top + lit.bottom + 1) / 2.0, 256.0, 1.0) << c.spacing;
        EXPECT_NEAR(lit.right - lit.left + 1, c.minWidth, 2) << c.spacing;
        EXPECT_NEAR(lit.bottom - lit.top + 1, c.minWidth, 2) << c.spacing;
    }
}

TEST_F(Scene4Greets, CoincidingCopiesAddUpAndFadeZeroIsBlack)
{
    state.fade = 1.0f;
    state.greetsAlpha = 0.1f;
    state.greetsSpacing = 0.0f;
    scene4Draw(state);
    std::vector<unsigned char> picture = readPicture();
    // Ten copies of alpha 0.1 at the same place: about full white.
    EXPECT_GE(pixelChannel(picture, 320, 256, 0), 240);
    const LitRegion lit = litRegion(picture, 0, 0);
    EXPECT_EQ(lit.left, 192);
    EXPECT_EQ(lit.right, 447);
    EXPECT_EQ(lit.top, 128);
    EXPECT_EQ(lit.bottom, 383);

    setTextureGrey(texture3, 255);
    setTextureGrey(texture4, 255);
    scene4SetUp(state);
    state.greetsAlpha = 0.1f;
    state.fade = 0.0f;
    scene4Draw(state);
    EXPECT_EQ(brightest(readPicture()), 0);
}

TEST_F(Scene4Greets, LeavesBlendingTexturingAndDepthWritesOnAndTheDepthTestOff)
{
    scene4Draw(state);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}

TEST_F(Scene4Greets, EnteredAtOrderEightRunsOneFrameAndReturns)
{
    headlessSetTicks(5000);
    frameLoop.sceneClock.startTick = 0;
    scriptedMusicSetPosition(8, 0);
    const int swapsBefore = headlessSwapCount();
    EXPECT_TRUE(runScene4());
    EXPECT_EQ(headlessSwapCount() - swapsBefore, 1);
}

}  // namespace
