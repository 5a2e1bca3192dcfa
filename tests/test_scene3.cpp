// Scene 3, the pulsing ball lattice: the row-only fades, the lattice order and the running
// pulsation phase, and headless frames (black at fade 0, the green wire cube, the GL state the
// frame leaves for Scene 4, the frame loop's end at order 7).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "scenes/scene3.h"
#include "scenes/scenes.h"
#include "tests/support/scenetest.h"

namespace {

struct FadeCase {
    const char* what;
    std::vector<Stretch> runs;  // from the state at entry
    float fadeMin, fadeMax;
};

void checkFade(const FadeCase& c)
{
    Scene3State state;
    scene3SetUp(state);
    runStretches(state, c.runs, scene3Update);
    EXPECT_GE(state.fade, c.fadeMin) << c.what;
    EXPECT_LE(state.fade, c.fadeMax) << c.what;
}

TEST(Scene3Update, FadesFollowTheRowOnly)
{
    const FadeCase cases[] = {
        {"one step at row 0", {{6, 0, 1}}, 0.0005f, 0.0005f},
        {"half way in", {{6, 10, 1000}}, 0.499f, 0.501f},
        {"full: stops at the first value >= 1", {{6, 44, 2500}}, 1.0f, 1.0005f},
        {"row 45 holds at black", {{6, 45, 3000}}, 0.0f, 0.0f},
        {"rows 45-58 hold a full fade", {{6, 0, 2500}, {6, 45, 500}, {6, 58, 500}}, 1.0f,
         1.0005f},
        {"row 59 falls to the first value <= 0", {{6, 0, 2500}, {6, 59, 600}}, -0.002f, 0.0f},
        {"half way out", {{6, 0, 2500}, {6, 63, 250}}, 0.49f, 0.51f},
        {"a low row after the fade-out brings it back", {{6, 0, 2500}, {6, 60, 600}, {6, 3, 400}},
         0.19f, 0.201f},
        {"the order plays no part", {{99, 0, 400}, {0, 0, 400}}, 0.399f, 0.401f},
    };
    for (const FadeCase& c : cases)
        checkFade(c);
}

TEST(Scene3SetUp, LatticeNestsZThenYThenX)
{
    Scene3State state;
    scene3SetUp(state);
    struct {
        int n;
        float x, y, z;
    } const entries[] = {
        {0, -1.0f, -1.0f, -1.0f}, {1, -0.5f, -1.0f, -1.0f}, {4, 1.0f, -1.0f, -1.0f},
        {5, -1.0f, -0.5f, -1.0f}, {24, 1.0f, 1.0f, -1.0f},  {25, -1.0f, -1.0f, -0.5f},
        {62, 0.0f, 0.0f, 0.0f},   {123, 0.5f, 1.0f, 1.0f},  {124, 1.0f, 1.0f, 1.0f},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(state.lattice[e.n][0], e.x) << "entry " << e.n;
        EXPECT_EQ(state.lattice[e.n][1], e.y) << "entry " << e.n;
        EXPECT_EQ(state.lattice[e.n][2], e.z) << "entry " << e.n;
    }
    EXPECT_EQ(state.fade, 0.0f);
    EXPECT_EQ(state.pulsePhase, 1.5f);
}

// Ball (z index i, y index j, x index k) pulses with phase pulsePhase + 2.742 i + 0.3 j + 0.06 k,
// and the running phase starts again from pulsePhase in every frame.
TEST(Scene3Draw, BallPhasesRunThroughTheLatticeAndRestartEachFrame)
{
    Scene3State state;
    scene3SetUp(state);
    for (int frame = 0; frame < 3; ++frame) {
        float phases[scene3LatticeCount];
        scene3BallPhases(state, phases);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 5; ++k) {
                    const float expected = state.pulsePhase + 2.742f * i + 0.3f * j + 0.06f * k;
                    EXPECT_NEAR(phases[25 * i + 5 * j + k], expected, 1e-4f)
                        << "frame " << frame << " ball " << i << j << k;
                }
        EXPECT_NEAR(state.pulsePhase, 1.5f + 0.008f * 7 * frame, 1e-5f);
        for (int step = 0; step < 7; ++step)
            scene3Update(state, 6, 0);
    }
}

double channelSum(const std::vector<unsigned char>& picture, int channel)
{
    double sum = 0;
    for (std::size_t i = std::size_t(channel); i < picture.size(); i += 4)
        sum += picture[i];
    return sum;
}

class Scene3Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeSceneGl());
        // Keep the quad stack and the balls dark so that only the wire cube can light pixels.
        setTextureGrey(iao3, 0);
        setTextureGrey(texture4, 0);
        scene3SetUp(state);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }

    Scene3State state;
};

TEST_F(Scene3Frame, BlackAtFadeZeroAndAGreenCubeAtFullFade)
{
    setTextureGrey(iao3, 255);
    setTextureGrey(texture4, 255);
    state.fade = 0.0f;
    scene3Draw(state);
    EXPECT_EQ(brightest(readPicture()), 0);

    setTextureGrey(iao3, 0);
    setTextureGrey(texture4, 0);
    state.fade = 1.0f;
    scene3Draw(state);
    const std::vector<unsigned char> picture = readPicture();
    const LitRegion green = litRegion(picture, 1, 10);
    ASSERT_GT(green.count, 0);
    // Colour (0.1, 1, 0.5): green leads, blue about half of it, red a tenth.
    const double red = channelSum(picture, 0), blue = channelSum(picture, 2);
    const double greenSum = channelSum(picture, 1);
    EXPECT_GT(greenSum, 1.6 * blue);
    EXPECT_GT(blue, 3.0 * red);
    // Centred on the screen centre, and larger than any one ball.
    EXPECT_NEAR((green.left + green.right) / 2.0, 320.0, 40.0);
    EXPECT_NEAR((green.top + green.bottom) / 2.0, 240.0, 40.0);
    EXPECT_GT(green.right - green.left, 200);
}

TEST_F(Scene3Frame, LeavesBlendingTexturingAndDepthWritesOnAndTheDepthTestOff)
{
    scene3Draw(state);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}

TEST_F(Scene3Frame, EnteredAtOrderSevenRunsOneFrameAndReturns)
{
    headlessSetTicks(1000);
    frameLoop.sceneClock.startTick = 0;
    scriptedMusicSetPosition(7, 0);
    const int swapsBefore = headlessSwapCount();
    EXPECT_TRUE(runScene3());
    EXPECT_EQ(headlessSwapCount() - swapsBefore, 1);
}

}  // namespace
