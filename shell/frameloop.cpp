// The frame loop every scene runs, and the music position and frame clock it keeps.
// Per frame: read the music position, pump at most one window message, run one update step per
// elapsed millisecond (at least one), draw, swap, test the scene's continue condition. A frame
// skipped by fast-forward runs the same steps and frame effects on the fast-forward clock and
// leaves out the drawing and the swap. A frame that leaves the picture black is swapped only when
// the picture shown is not black already; the black frames after it wait for the next
// millisecond's step instead of swapping (the first of them lets the next scene warm up). A
// scene's first frame and the first after a black picture are drawn ahead of their row and held
// until it is heard, the scene's clock standing still while they wait.
#include "shell/frameloop.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "shell/frametiming.h"
#include "shell/shell.h"

MusicPosition musicPosition;
SceneClock sceneClock;
FastForward fastForward;

void setMusicPosition(std::uint32_t positionWord)
{
    musicPosition.order = positionWord & 0xFFFFu;
    musicPosition.row = positionWord >> 16;
}

namespace {

bool skippingFrames()
{
    return fastForward.skipping != nullptr && fastForward.skipping();
}

// Whether this frame runs on the fast-forward clock and positions.
bool onFastForwardClock(bool skipping)
{
    return skipping || fastForward.drawnOnItsClock;
}

std::uint32_t frameTicks(bool skipping)
{
    return onFastForwardClock(skipping) && fastForward.ticks != nullptr ? fastForward.ticks()
                                                                        : tickCount();
}

// Test-only (SHOW_SYNC_TEST_MARK=1, for bench/sync_meter.sh --show): every frame drawn gets a
// 16-pixel square at the centre of the picture, white in the scenes the chain enters second and
// fourth and black in the others, so that a watcher of the screen sees the moment each scene's
// first frame is shown.
int scenesEntered = 0;

bool syncMarkWanted()
{
    static const bool wanted = [] {
        const char* mark = std::getenv("SHOW_SYNC_TEST_MARK");
        return mark != nullptr && std::strcmp(mark, "1") == 0;
    }();
    return wanted;
}

void drawSyncMark()
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float level = scenesEntered % 2 == 0 ? 1.0f : 0.0f;
    // The states it changes are put back by hand (the browser's GL has no attribute stack).
    GLfloat clearColour[4] = {};
    GLint scissorBox[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    const bool scissoring = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport[0] + viewport[2] / 2 - 8, viewport[1] + viewport[3] / 2 - 8, 16, 16);
    glClearColor(level, level, level, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    if (!scissoring)
        glDisable(GL_SCISSOR_TEST);
}

std::uint32_t framePosition(bool skipping)
{
    return onFastForwardClock(skipping) && fastForward.position != nullptr
               ? fastForward.position()
               : musicGetPosition(musicHandle);
}

}  // namespace

bool runFrameLoop(const SceneHooks& hooks)
{
    // The first frame counts only the time after the scene's set-up.
    sceneClock.lastElapsed = frameTicks(skippingFrames()) - sceneClock.startTick;
    beginSceneStats();
    noteSceneEntered();
    ++scenesEntered;
    // Whether the picture on screen is a black frame of this scene's, and whether the next
    // scene has been warmed up since it turned black.
    bool blankShown = false;
    bool nextSceneWarmed = false;
    for (;;) {
        const bool skipping = skippingFrames();
        noteFrameStart();
        const std::uint32_t frameWord = framePosition(skipping);
        setMusicPosition(frameWord);
        noteFramePosition(frameWord);

        Message message;
        if (peekMessage(&message)) {
            if (getMessage(&message) == 0)
                return false;
            translateMessage(&message);
            dispatchMessage(&message);
        }

        sceneClock.stepsDue = static_cast<std::int32_t>(frameTicks(skipping) -
                                                        sceneClock.lastElapsed - sceneClock.startTick);
        sceneClock.stepCount = 0;
        // A millisecond that ticks between these two readings is counted in neither frame.
        sceneClock.lastElapsed = frameTicks(skipping) - sceneClock.startTick;
        do {
            hooks.update(hooks.state);
            sceneClock.stepCount += 1;
        } while (sceneClock.stepCount < sceneClock.stepsDue);

        if (hooks.frameEffects != nullptr)
            hooks.frameEffects(hooks.state);
        if (skipping) {
            if (fastForward.frameSkipped != nullptr)
                fastForward.frameSkipped();
        } else {
            hooks.draw(hooks.state);
            const bool blank = frameIsBlank();
            if (syncMarkWanted())
                drawSyncMark();
            if (blank && blankShown && !swapEveryFrame) {
                // Nothing changes on screen: the next frame comes with the next step. The first
                // such wait of each black stretch draws the next scene's first frame off screen.
                if (!nextSceneWarmed && warmUpBeforeScene != nullptr) {
                    nextSceneWarmed = true;
                    warmUpBeforeScene(scenesEntered);
                    refreshMusicLookAhead();
                    // Where what is drawn is seen without a swap (the browser), the warm-up's
                    // cleared picture would be: the black frame is drawn and swapped again.
                    blankShown = pictureWaitsForSwap();
                } else if (tickCount() - sceneClock.startTick == sceneClock.lastElapsed) {
                    sleepMilliseconds(1);
                }
            } else {
                // A scene's first frame and the first after a black picture are held until
                // their row is heard: a cut is seen on its beat whatever the frame cost.
                // The scene's clock stands still meanwhile, so that its steps keep time with the
                // music from the frame shown on.
                // A frame of a scene the music has already left (its last, drawn at the next
                // scene's order) is not: the next scene's first frame is the cut.
                if (!swapEveryFrame && !onFastForwardClock(skipping) && !blank &&
                    frameLookAhead.holdsNextFrame() &&
                    !(hooks.musicLeftScene != nullptr && hooks.musicLeftScene(hooks.state))) {
                    const std::uint32_t holdStart = tickCount();
                    holdFrameUntilHeard(frameWord);
                    sceneClock.lastElapsed += tickCount() - holdStart;
                }
                noteSwapStarted();
                swapBuffers(showWindowHandle);
                noteFrameShown();
                noteStatsFrame();
                blankShown = blank;
                nextSceneWarmed = nextSceneWarmed && blank;
            }
        }
        if (!hooks.keepGoing(hooks.state))
            return true;
    }
}
