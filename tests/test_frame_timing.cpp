// The frame loop's timing: the music look-ahead's estimate (on scripted times) and the black
// frames that are shown once and then wait, and the scenes' first frames drawn at start-up
// (headless platform, scripted music).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>

#include "music/scripted.h"
#include "platform/headless.h"
#include "scenes/scenes.h"
#include "scenes/warmup.h"
#include "shell/frameloop.h"
#include "shell/frametiming.h"
#include "shell/shell.h"

namespace {

// `count` frames, each drawing for `draw` seconds and shown `period` after the one before.
void runFrames(FrameLookAhead& lookAhead, double& now, int count, double draw, double period,
               bool blank = false)
{
    for (int i = 0; i < count; ++i) {
        lookAhead.frameStarted(now + period - draw);
        now += period;
        lookAhead.frameShown(now, blank);
    }
}

}  // namespace

TEST(LookAhead, LearnsFromDrawnFramesOnlyAndLeavesOutStalls)
{
    FrameLookAhead lookAhead;
    lookAhead.sceneEntered();
    EXPECT_EQ(lookAhead.seconds(), 0.0);
    double now = 100.0;
    runFrames(lookAhead, now, 40, 0.020, 0.025);
    // Drawn 20 ms, seen for 25 ms: half the period after the swap.
    const double steady = 0.020 + 0.025 / 2;
    EXPECT_NEAR(lookAhead.seconds(), steady, 1e-9);

    struct Case {
        const char* what;
        double draw, period;
        bool blank;
        int count;
    };
    const Case cases[] = {
        {"a stall of 400 ms", 0.4, 0.4, false, 1},
        {"a scene's set-up before a frame", 0.020, 1.5, false, 1},
        {"black frames a millisecond apart", 0.0005, 0.001, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runFrames(lookAhead, now, 40, 0.020, 0.025);
        runFrames(lookAhead, now, c.count, c.draw, c.period, c.blank);
        EXPECT_NEAR(lookAhead.seconds(), steady, 1e-9);
    }
}

TEST(LookAhead, ExpectsTheNextScenesCostAtAChange)
{
    FrameLookAhead lookAhead;
    // Scene 1's frames cost four times scene 0's at start-up.
    lookAhead.setSceneCost(0, 0.010);
    lookAhead.setSceneCost(1, 0.040);
    lookAhead.sceneEntered();
    // Before any frame: the cost measured at start-up, seen for as long.
    EXPECT_NEAR(lookAhead.seconds(), 0.010 * 1.5, 1e-9);
    double now = 0.0;
    // Here and now scene 0 takes twice its start-up cost.
    runFrames(lookAhead, now, 40, 0.020, 0.020);
    EXPECT_NEAR(lookAhead.seconds(), 0.020 + 0.010, 1e-9);
    // The end of its fade: black, and the next frame drawn is scene 1's, at twice its cost too.
    runFrames(lookAhead, now, 5, 0.0005, 0.001, true);
    EXPECT_NEAR(lookAhead.seconds(), 0.080 + 0.010, 1e-9);
    lookAhead.sceneEntered();
    EXPECT_NEAR(lookAhead.seconds(), 0.080 + 0.010, 1e-9);
    // A scene with no start-up cost keeps what was learned.
    runFrames(lookAhead, now, 200, 0.060, 0.060);
    lookAhead.sceneEntered();
    EXPECT_NEAR(lookAhead.seconds(), 0.060 + 0.030, 1e-9);
}

namespace {

struct BlankScene {
    int frame = 0;
    int frames = 6;
    bool blank[6] = {false, true, true, true, false, true};
};

void noUpdate(void*) {}

void blankDraw(void* state)
{
    auto* s = static_cast<BlankScene*>(state);
    if (s->blank[s->frame])
        noteFrameBlank();
}

bool nextFrame(void* state)
{
    auto* s = static_cast<BlankScene*>(state);
    return ++s->frame < s->frames;
}

}  // namespace

TEST(FrameLoop, ABlackFrameIsShownOnceAndTheNextOnesWaitForTheirStep)
{
    ASSERT_TRUE(headlessMakeGlContext());
    scriptedMusicSetPosition(0, 0);
    for (const bool everyFrame : {false, true}) {
        SCOPED_TRACE(everyFrame ? "every frame swapped" : "black frames shown once");
        swapEveryFrame = everyFrame;
        headlessSetInstantSleep(true);
        headlessSetTicks(1000);
        sceneClock.startTick = 1000;
        const int swapsBefore = headlessSwapCount();
        BlankScene scene;
        SceneHooks hooks;
        hooks.state = &scene;
        hooks.update = noUpdate;
        hooks.draw = blankDraw;
        hooks.keepGoing = nextFrame;
        EXPECT_TRUE(runFrameLoop(hooks));
        // Frames 0, 1 (the first black one), 4 (drawn) and 5 (black again) are swapped; 2 and 3
        // each wait a millisecond, as no step was due.
        EXPECT_EQ(headlessSwapCount() - swapsBefore, everyFrame ? 6 : 4);
        EXPECT_EQ(tickCount(), everyFrame ? 1000u : 1002u);
    }
    swapEveryFrame = false;
}

TEST(WarmUp, LeavesTheRandomNumbersThePositionAndTheGlStatesAsTheyWere)
{
    ASSERT_TRUE(headlessMakeGlContext());
    showRandomState = 12345;
    musicPosition.order = 2;
    musicPosition.row = 17;
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(1.0f, 2.0f, 3.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30.0f, 0.0f, 0.0f, 1.0f);
    GLfloat projection[16], modelview[16], colour[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_CURRENT_COLOR, colour);

    FrameLookAhead before = frameLookAhead;
    warmUpScenes();

    EXPECT_EQ(showRandomState, 12345u);
    EXPECT_EQ(musicPosition.order, 2u);
    EXPECT_EQ(musicPosition.row, 17u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat after[16], colourAfter[4];
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    EXPECT_TRUE(std::equal(after, after + 16, projection));
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_TRUE(std::equal(after, after + 16, modelview));
    glGetFloatv(GL_CURRENT_COLOR, colourAfter);
    EXPECT_TRUE(std::equal(colourAfter, colourAfter + 4, colour));
    // Every scene's frame cost reached the look-ahead: the first scene's is expected at once.
    frameLookAhead = FrameLookAhead{};
    warmUpScenes();
    frameLookAhead.sceneEntered();
    EXPECT_GT(frameLookAhead.seconds(), 0.0);
    frameLookAhead = before;
}
