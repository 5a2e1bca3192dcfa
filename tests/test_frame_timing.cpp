// The frame loop's timing: the music look-ahead's estimate (on scripted times) and the black
// frames that are shown once and then wait, and the scenes' first frames drawn at start-up
// (headless platform, scripted music).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "loop/frameloop.h"
#include "loop/frametiming.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "scenes/scenes.h"
#include "scenes/warmup.h"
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

// The look-ahead asked for a frame held for its row that is expected to draw in `draw` seconds.
double held(double draw)
{
    return draw * FrameLookAhead::firstFrameHeadroom + FrameLookAhead::firstFrameMarginSeconds;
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
        // After black frames the next frame is asked for the moment of its swap, with headroom:
        // it is held for its row.
        EXPECT_NEAR(lookAhead.seconds(), c.blank ? held(0.020) : steady, 1e-9);
    }
}

TEST(LookAhead, ExpectsTheNextScenesCostAtAChange)
{
    FrameLookAhead lookAhead;
    lookAhead.setSceneCost(0, 0.010);
    lookAhead.setSceneCost(1, 0.040);
    lookAhead.setSceneCost(2, 0.010);
    lookAhead.sceneEntered();
    // Before any frame: the cost measured off screen; a scene's first frame is asked for the
    // moment it appears, with headroom.
    EXPECT_NEAR(lookAhead.seconds(), held(0.010), 1e-9);
    double now = 0.0;
    // Scene 0's frames on screen take twice its first frame's cost off screen (the show's very
    // first frame says nothing about the others' first frames).
    runFrames(lookAhead, now, 40, 0.020, 0.020);
    EXPECT_NEAR(lookAhead.seconds(), 0.020 + 0.010, 1e-9);
    // The end of its fade: black, and the next frame drawn is scene 1's first, at its cost.
    runFrames(lookAhead, now, 5, 0.0005, 0.001, true);
    EXPECT_NEAR(lookAhead.seconds(), held(0.040), 1e-9);
    lookAhead.sceneEntered();
    EXPECT_NEAR(lookAhead.seconds(), held(0.040), 1e-9);
    // Scene 1's first frame takes twice its cost, its later ones just their cost: scene 2's
    // first frame is then expected at twice its own.
    runFrames(lookAhead, now, 1, 0.080, 0.080);
    runFrames(lookAhead, now, 200, 0.040, 0.040);
    EXPECT_NEAR(lookAhead.seconds(), 0.040 + 0.020, 1e-9);
    runFrames(lookAhead, now, 5, 0.0005, 0.001, true);
    EXPECT_NEAR(lookAhead.seconds(), held(2 * 0.010), 1e-9);
    // A scene with no cost of its own keeps what was learned.
    lookAhead.sceneEntered();
    runFrames(lookAhead, now, 200, 0.030, 0.030);
    lookAhead.sceneEntered();
    EXPECT_NEAR(lookAhead.seconds(), held(0.030), 1e-9);
}

namespace {

struct BlankScene {
    int frame = 0;
    int frames = 7;
    bool blank[7] = {false, true, true, true, false, true, true};
};

int warmUps = 0;

// Stands for the next scene's warm-up: a millisecond of work.
struct CountingHost : FrameLoopHost {
    void blackWait(int) override
    {
        ++warmUps;
        headlessAdvanceTicks(1);
    }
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
        frameLoop.swapEveryFrame = everyFrame;
        headlessSetInstantSleep(true);
        headlessSetTicks(1000);
        frameLoop.sceneClock.startTick = 1000;
        const int swapsBefore = headlessSwapCount();
        warmUps = 0;
        CountingHost host;
        frameLoop.host = &host;
        BlankScene scene;
        SceneHooks hooks;
        hooks.state = &scene;
        hooks.update = noUpdate;
        hooks.draw = blankDraw;
        hooks.keepGoing = nextFrame;
        EXPECT_TRUE(runFrameLoop(hooks));
        frameLoop.host = nullptr;
        // Frames 0, 1 (the first black one), 4 (drawn) and 5 (black again) are swapped; 2, 3
        // and 6 wait, as no step was due: the first wait of each black stretch (2 and 6) warms
        // the next scene up, the others sleep a millisecond.
        EXPECT_EQ(headlessSwapCount() - swapsBefore, everyFrame ? 7 : 4);
        EXPECT_EQ(warmUps, everyFrame ? 0 : 2);
        EXPECT_EQ(tickCount(), everyFrame ? 1000u : 1003u);
    }
    frameLoop.swapEveryFrame = false;
}

TEST(LookAhead, AddsThePresentationDelayToWhenAFrameIsSeen)
{
    // A screen that shows a picture 65 ms after its swap returns: every estimate, of a steady
    // frame, of a scene's first and of the first after black, is that much further ahead.
    struct Case {
        const char* what;
        int steadyFrames, blankFrames;
    };
    const Case cases[] = {
        {"a scene's first frame", 0, 0},
        {"a steady frame", 40, 0},
        {"the first frame after black", 40, 5},
    };
    constexpr double delay = 0.065;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameLookAhead plain, delayed;
        delayed.setPresentationDelay(delay);
        for (FrameLookAhead* lookAhead : {&plain, &delayed}) {
            lookAhead->setSceneCost(0, 0.010);
            lookAhead->sceneEntered();
            double now = 0.0;
            runFrames(*lookAhead, now, c.steadyFrames, 0.020, 0.025);
            runFrames(*lookAhead, now, c.blankFrames, 0.0005, 0.001, true);
        }
        EXPECT_GT(plain.seconds(), 0.0);
        EXPECT_NEAR(delayed.seconds(), plain.seconds() + delay, 1e-9);
    }
}

namespace {

// A scene whose frame N is drawn on row N of order 4, black where `blank` says; each row is heard
// at the tick `heardAt` gives (0: long before the scene).
struct HeldScene {
    int frame = 0;
    static constexpr int frames = 6;
    bool blank[frames] = {false, false, true, true, false, false};
    std::uint32_t heardAt[frames] = {1050, 0, 0, 0, 1200, 0};
    std::uint32_t swapTicks[frames] = {};
    // The swap's own time the hold left for each frame, whole milliseconds rounded up: learned
    // from real swaps, so a few milliseconds on a busy machine, where this thread can be paused
    // in one.
    std::uint32_t swapAllowanceMs[frames] = {};
    int steps[frames] = {};
    int leftAt = frames;  // from this frame on the music has left the scene
};

HeldScene* heldScene = nullptr;

std::uint32_t heldScenePosition()
{
    return 4u | std::uint32_t(heldScene->frame) << 16;
}

double heldSceneSecondsUntil(std::uint32_t word)
{
    const std::uint32_t heard = heldScene->heardAt[word >> 16];
    return heard == 0 ? -1.0 : (double(heard) - double(tickCount())) / 1000.0;
}

void heldSceneSwapped(const unsigned char*, int, int)
{
    heldScene->swapTicks[heldScene->frame] = tickCount();
    heldScene->swapAllowanceMs[heldScene->frame] =
        static_cast<std::uint32_t>(std::ceil(frameLoop.lookAhead.swapSeconds() * 1000.0));
}

void heldSceneStep(void* state)
{
    ++static_cast<HeldScene*>(state)->steps[static_cast<HeldScene*>(state)->frame];
}

void heldSceneDraw(void* state)
{
    const auto* s = static_cast<HeldScene*>(state);
    if (s->blank[s->frame])
        noteFrameBlank();
}

bool heldSceneLeft(void* state)
{
    const auto* s = static_cast<HeldScene*>(state);
    return s->frame >= s->leftAt;
}

bool heldSceneNext(void* state)
{
    auto* s = static_cast<HeldScene*>(state);
    return ++s->frame < s->frames;
}

}  // namespace

TEST(FrameLoop, AScenesFirstFrameAndTheFirstAfterBlackAreHeldUntilTheirRowIsHeard)
{
    ASSERT_TRUE(headlessMakeGlContext());
    headlessSetInstantSleep(true);
    scriptedMusicSetSource(heldScenePosition);
    scriptedMusicSetSecondsUntilHeard(heldSceneSecondsUntil);
    headlessSetSwapHook(heldSceneSwapped);
    struct Case {
        const char* what;
        bool everyFrame;
        std::uint32_t presentationMs;  // the screen shows a picture this long after its swap
        bool leavesScene;              // the music has left the scene by the frame after black
    };
    const Case cases[] = {
        {"the show", false, 0, false},
        {"the show on a screen 20 ms behind its swaps", false, 20, false},
        {"every frame swapped, as off-line programs do", true, 0, false},
        {"the frame after black is the scene's last, at the next scene's order", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool everyFrame = c.everyFrame;
        frameLoop.swapEveryFrame = everyFrame;
        headlessSetPresentationDelay(c.presentationMs / 1000.0);
        headlessSetTicks(1000);
        frameLoop.sceneClock.startTick = 1000;
        HeldScene scene;
        if (c.leavesScene)
            scene.leftAt = 4;
        heldScene = &scene;
        SceneHooks hooks;
        hooks.state = &scene;
        hooks.update = heldSceneStep;
        hooks.draw = heldSceneDraw;
        hooks.keepGoing = heldSceneNext;
        hooks.musicLeftScene = heldSceneLeft;
        EXPECT_TRUE(runFrameLoop(hooks));
        if (everyFrame) {
            // Nothing waits: no frame is held and the scripted clock never moves.
            for (int frame = 0; frame < HeldScene::frames; ++frame)
                EXPECT_EQ(scene.swapTicks[frame], 1000u) << "frame " << frame;
            continue;
        }
        // The first frame is swapped in the millisecond before its row is heard (the last part
        // of it waited out awake), less the time the screen takes to show it, the next one at
        // once; the black frame is swapped and its next waits a step unswapped; the first drawn
        // frame after it is held for its row.
        EXPECT_GE(scene.swapTicks[0], 1049u - c.presentationMs - scene.swapAllowanceMs[0]);
        EXPECT_LE(scene.swapTicks[0], 1050u - c.presentationMs);
        EXPECT_EQ(scene.swapTicks[1], scene.swapTicks[0]);
        EXPECT_EQ(scene.swapTicks[3], 0u) << "a black frame after a black one is not swapped";
        if (c.leavesScene) {
            EXPECT_LE(scene.swapTicks[4], scene.swapTicks[2] + 1) << "not held: swapped at once";
            continue;
        }
        EXPECT_GE(scene.swapTicks[4], 1199u - c.presentationMs - scene.swapAllowanceMs[4]);
        EXPECT_LE(scene.swapTicks[4], 1200u - c.presentationMs);
        EXPECT_EQ(scene.swapTicks[5], scene.swapTicks[4]);
        // The scene's clock stood still while its frames were held: the frames after them run
        // one step, not the fifty or so milliseconds of the wait.
        EXPECT_EQ(scene.steps[1], 1);
        EXPECT_EQ(scene.steps[5], 1);
    }
    frameLoop.swapEveryFrame = false;
    headlessSetPresentationDelay(0.0);
    heldScene = nullptr;
    headlessSetSwapHook(nullptr);
    scriptedMusicSetSecondsUntilHeard(nullptr);
    scriptedMusicSetSource(nullptr);
    scriptedMusicSetPosition(0, 0);
}

TEST(WarmUp, LeavesTheRandomNumbersThePositionAndTheGlStatesAsTheyWere)
{
    ASSERT_TRUE(headlessMakeGlContext());
    showRandomState = 12345;
    frameLoop.position.order = 2;
    frameLoop.position.row = 17;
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

    FrameLookAhead before = frameLoop.lookAhead;
    warmUpScenes();

    EXPECT_EQ(showRandomState, 12345u);
    EXPECT_EQ(frameLoop.position.order, 2u);
    EXPECT_EQ(frameLoop.position.row, 17u);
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
    frameLoop.lookAhead = FrameLookAhead{};
    warmUpScenes();
    frameLoop.lookAhead.sceneEntered();
    EXPECT_GT(frameLoop.lookAhead.seconds(), 0.0);
    // While the picture waits black, what follows it is drawn again: in scene 2's own black wait
    // at the end of order 4 its return in order 5, which sets the cost of the frame after the
    // black picture and nothing of scene 3 (order 6); in order 5, scene 3's entry.
    frameLoop.lookAhead = FrameLookAhead{};
    for (int scene = 0; scene <= 1; ++scene)
        frameLoop.lookAhead.sceneEntered();
    frameLoop.lookAhead.frameShown(1.0, true);
    EXPECT_EQ(frameLoop.lookAhead.seconds(), 0.0);
    frameLoop.position.order = 4;
    warmUpScene(2);
    EXPECT_GT(frameLoop.lookAhead.seconds(), 0.0) << "the return in order 5 was not drawn";
    frameLoop.lookAhead.sceneEntered();
    EXPECT_EQ(frameLoop.lookAhead.seconds(), 0.0) << "scene 3's cost was set in order 4";
    frameLoop.position.order = 5;
    warmUpScene(2);
    EXPECT_GT(frameLoop.lookAhead.seconds(), 0.0);
    EXPECT_EQ(frameLoop.position.order, 5u);
    // Earlier waits draw nothing, and so does a wait with too little time left before the frame
    // is wanted (a millisecond before its row is heard).
    for (const bool soon : {false, true}) {
        frameLoop.lookAhead = FrameLookAhead{};
        for (int scene = 0; scene <= 2; ++scene)
            frameLoop.lookAhead.sceneEntered();
        frameLoop.position.order = soon ? 5 : 3;
        if (soon)
            scriptedMusicSetSecondsUntilHeard([](std::uint32_t) { return 0.001; });
        warmUpScene(2);
        scriptedMusicSetSecondsUntilHeard(nullptr);
        EXPECT_EQ(frameLoop.lookAhead.seconds(), 0.0) << (soon ? "drawn too late" : "drawn too early");
    }
    frameLoop.lookAhead = before;
}

TEST(WarmUp, AQuickStartWarmsTheFirstSceneAndEachLaterOneAfterTheFirstFrameOfTheOneBefore)
{
    ASSERT_TRUE(headlessMakeGlContext());
    const FrameLookAhead before = frameLoop.lookAhead;
    const auto warmed = [](int scene) { return firstFrameSecondsPerPixel(scene, false) > 0.0; };
    frameLoop.lookAhead = FrameLookAhead{};
    warmUpFirstScene(false);
    EXPECT_FALSE(warmed(0));
    warmUpSceneAfter(1);
    EXPECT_FALSE(warmed(2)) << "scene 3 was warmed up before scene 2";
    warmUpSceneAfter(0);
    EXPECT_TRUE(warmed(1)) << "scene 2 waits for the first scene's warm-up that was left out";

    warmUpFirstScene(true);
    EXPECT_TRUE(warmed(0));
    EXPECT_FALSE(warmed(1)) << "the costs of an earlier start were kept";
    frameLoop.lookAhead.sceneEntered();
    EXPECT_GT(frameLoop.lookAhead.seconds(), 0.0) << "the first scene's cost did not reach the look-ahead";
    for (int scene = 1; scene < 5; ++scene)
        EXPECT_FALSE(warmed(scene)) << "scene " << scene + 1 << " was warmed up before the first frame";

    // Scene 3 waits for scene 2; scene 2 is drawn once scene 1 has shown its first frame.
    warmUpSceneAfter(1);
    EXPECT_FALSE(warmed(2)) << "scene 3 was warmed up before scene 2";
    warmUpSceneAfter(0);
    EXPECT_TRUE(warmed(1));
    EXPECT_FALSE(warmed(2));
    for (int scene = 1; scene < 5; ++scene)  // the last has none after it
        warmUpSceneAfter(scene);
    for (int scene = 0; scene < 5; ++scene)
        EXPECT_TRUE(warmed(scene)) << scene + 1;
    frameLoop.lookAhead = before;
}
