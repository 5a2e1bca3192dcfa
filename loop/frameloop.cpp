// The frame loop every scene runs, and the music position and frame clock it keeps.
// Per frame: read the music position, pump at most one window message, run one update step per
// elapsed millisecond (at least one), draw, deliver the frame (frameDelivery), test the scene's
// continue condition. A frame skipped by fast-forward runs the same steps and frame effects on
// the fast-forward clock and leaves out the drawing and the swap. A frame that leaves the picture
// black is swapped only when the picture shown is not black already; the black frames after it
// wait for the next millisecond's step instead of swapping (the first of them lets the next scene
// warm up). A scene's first frame and the first after a black picture are drawn ahead of their
// row and held until it is heard, the scene's clock standing still while they wait.
#include "loop/frameloop.h"

#include "loop/frametiming.h"

FrameLoop frameLoop;

std::uint32_t FrameClock::ticks(bool skipping)
{
    return tickCount();
}

std::uint32_t FrameClock::position(bool skipping)
{
    return musicGetPosition(frameLoop.music);
}

bool FrameClock::standsStill()
{
    return musicHeld(frameLoop.music);
}

FrameClock& frameClock()
{
    // The music clock: FrameClock as it stands.
    static FrameClock musicClock;
    return frameLoop.clock != nullptr ? *frameLoop.clock : musicClock;
}

void setMusicPosition(std::uint32_t positionWord)
{
    frameLoop.position.order = positionWord & 0xFFFFu;
    frameLoop.position.row = positionWord >> 16;
}

FrameDelivery frameDelivery(const SceneHooks& hooks, bool skipping, bool blank)
{
    const FrameLoop& loop = frameLoop;
    if (skipping)
        return FrameDelivery::skipped;
    // Every frame counts where each swap is a frame of the program's own clock.
    if (loop.swapEveryFrame)
        return FrameDelivery::swapped;
    // Nothing would change on screen.
    if (blank && loop.blankShown)
        return FrameDelivery::notRepeated;
    // A scene's first frame and the first after a black picture are held until their row is
    // heard: a cut is seen on its beat whatever the frame cost. A frame of a scene the music has
    // already left (its last, drawn at the next scene's order) is not: the next scene's first
    // frame is the cut. Nor is a frame on a clock of its own (a still).
    if (!blank && loop.lookAhead.holdsNextFrame() && !frameClock().ownTime(false) &&
        !(hooks.musicLeftScene != nullptr && hooks.musicLeftScene(hooks.state)))
        return FrameDelivery::heldAndSwapped;
    return FrameDelivery::swapped;
}

namespace {

// The black frame is not swapped again: the next frame comes with the next step. The first such
// wait of each black stretch goes to the host (the next scene's first frame drawn off screen).
void waitInTheBlack()
{
    FrameLoop& loop = frameLoop;
    if (!loop.nextSceneWarmed && loop.host != nullptr) {
        loop.nextSceneWarmed = true;
        loop.host->blackWait(loop.scenesEntered);
        refreshMusicLookAhead();
        // Where what is drawn is seen without a swap (the browser), the warm-up's cleared
        // picture would be: the black frame is drawn and swapped again.
        loop.blankShown = pictureWaitsForSwap();
    } else if (tickCount() - loop.sceneClock.startTick == loop.sceneClock.lastElapsed) {
        sleepMilliseconds(1);
    }
}

void swapFrame(bool blank)
{
    FrameLoop& loop = frameLoop;
    noteSwapStarted();
    swapBuffers(loop.window);
    noteFrameShown();
    if (loop.host != nullptr)
        loop.host->frameShown();
    loop.blankShown = blank;
    loop.nextSceneWarmed = loop.nextSceneWarmed && blank;
}

}  // namespace

bool runFrameLoop(const SceneHooks& hooks)
{
    FrameLoop& loop = frameLoop;
    SceneClock& clock = loop.sceneClock;
    // The first frame counts only the time after the scene's set-up.
    clock.lastElapsed = frameClock().ticks(frameClock().skipping()) - clock.startTick;
    if (loop.host != nullptr)
        loop.host->sceneEntered();
    noteSceneEntered();
    ++loop.scenesEntered;
    loop.blankShown = false;
    loop.nextSceneWarmed = false;
    for (;;) {
        FrameClock& time = frameClock();
        const bool skipping = time.skipping();
        noteFrameStart();
        const std::uint32_t frameWord = time.position(skipping);
        setMusicPosition(frameWord);
        noteFramePosition(frameWord);

        Message message;
        if (peekMessage(&message)) {
            if (getMessage(&message) == 0)
                return false;
            translateMessage(&message);
            dispatchMessage(&message);
        }
        if (loop.restartWanted)
            return false;
        if (!skipping && time.standsStill()) {
            // Paused: nothing is run or drawn, the picture stays, and the scene's clock stands
            // still. The first frame after it is held for its row, as at a cut.
            loop.standingStill = true;
            clock.lastElapsed = time.ticks(skipping) - clock.startTick;
            if (loop.host != nullptr && loop.host->wantsRedraw()) {
                hooks.draw(hooks.state);
                loop.host->frameDrawn();
                swapBuffers(loop.window);
            } else {
                sleepMilliseconds(1);
            }
            continue;
        }
        if (loop.standingStill) {
            loop.standingStill = false;
            loop.lookAhead.holdNextFrame();
        }

        clock.stepsDue = static_cast<std::int32_t>(time.ticks(skipping) - clock.lastElapsed - clock.startTick);
        clock.stepCount = 0;
        // A millisecond that ticks between these two readings is counted in neither frame.
        clock.lastElapsed = time.ticks(skipping) - clock.startTick;
        do {
            hooks.update(hooks.state);
            clock.stepCount += 1;
        } while (clock.stepCount < clock.stepsDue);

        if (hooks.frameEffects != nullptr)
            hooks.frameEffects(hooks.state);
        bool blank = false;
        if (!skipping) {
            hooks.draw(hooks.state);
            blank = frameIsBlank();
            if (loop.host != nullptr)
                loop.host->frameDrawn();
        }
        switch (frameDelivery(hooks, skipping, blank)) {
        case FrameDelivery::skipped:
            time.frameSkipped();
            break;
        case FrameDelivery::notRepeated:
            waitInTheBlack();
            break;
        case FrameDelivery::heldAndSwapped: {
            // The scene's clock stands still meanwhile, so that its steps keep time with the
            // music from the frame shown on.
            const std::uint32_t holdStart = tickCount();
            holdFrameUntilHeard(frameWord);
            clock.lastElapsed += tickCount() - holdStart;
            swapFrame(blank);
            break;
        }
        case FrameDelivery::swapped:
            swapFrame(blank);
            break;
        }
        if (!hooks.keepGoing(hooks.state))
            return true;
    }
}
