// The frame loop every scene runs on: one record (FrameLoop) with the music position and frame
// clock it keeps, the music look-ahead, the hold of a frame for its row, the black wait and the
// warm-up in it; the seam it takes its time from (FrameClock: the music, fast-forward); the seam
// the program around it is called through (FrameLoopHost: statistics, warm-up, marks drawn over a
// frame); and what a scene hands it (SceneHooks). The loop layer sits below the scenes and the
// shell and knows neither: it uses only the platform and music layers.
#pragma once

#include <cstdint>

#include "loop/frametiming.h"
#include "music/music.h"
#include "platform/platform.h"

// The music position, written by the frame loop at the start of every frame.
struct MusicPosition {
    std::uint32_t order = 0;  // low 16 bits of the position word
    std::uint32_t row = 0;    // high 16 bits
};

// The frame clock, in milliseconds of the frame clock's ticks; all differences are modulo 2^32.
struct SceneClock {
    std::uint32_t startTick = 0;    // taken once after loading, just before the first scene
    std::uint32_t lastElapsed = 0;  // startTick to the second reading of the previous frame
    std::int32_t stepsDue = 0;      // steps to run in the current frame
    std::int32_t stepCount = 0;     // steps run so far in the current frame
};

// Where the frames take their time and music position from. The music clock (the default) is
// the platform's tick count and the music layer's position; fast-forward (show --start, capture)
// skips frames: they run their steps and frame effects but no GL work and no swap, so that a
// later frame comes out exactly as if every frame had been drawn.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Asked at each scene entry and at the start of each frame: true while frames are skipped.
    virtual bool skipping() { return false; }
    // Whether the frame (skipped or not) runs on this clock's own time rather than the music's:
    // such a frame is never held for its row. The music clock: never.
    virtual bool ownTime(bool skipping) { return false; }
    // The tick count and the music position word a frame runs on (ownTime: this clock's own).
    virtual std::uint32_t ticks(bool skipping);
    virtual std::uint32_t position(bool skipping);
    // Called where a skipped frame would have swapped.
    virtual void frameSkipped() {}
    // Asked of a frame that is not skipped: true while the time stands still (a pause, until
    // the music is heard again). Such a frame is not run; the scene's clock stands still. The
    // music clock: while the music layer holds the position (musicHeld).
    virtual bool standsStill();
};

// What the program around the loop does at the loop's own points. Every call does nothing by
// default; no host (the default) is the same.
class FrameLoopHost {
public:
    virtual ~FrameLoopHost() = default;
    // A scene's frame loop starts (after its set-up), before its first frame.
    virtual void sceneEntered() {}
    // The scene has drawn the frame, which is not swapped yet: what is drawn here lies over it
    // (the sync meter's test mark).
    virtual void frameDrawn() {}
    // The frame was swapped (or, swapping every frame, handed on).
    virtual void frameShown() {}
    // The first wait of a black stretch, with the next scene's index in the chain (1: the
    // second): the next scene's first frame may be drawn off screen here. With a host the
    // look-ahead is handed on again after it; without one the wait is an ordinary one.
    virtual void blackWait(int nextScene) {}
    // While the clock stands still (a pause): whether the frame on screen is to be drawn again
    // (the same frame: drawing changes nothing) and swapped, for what frameDrawn lays over it.
    virtual bool wantsRedraw() { return false; }
};

// What a scene gives the shared frame loop. `state` is handed back to each call.
struct SceneHooks {
    void* state = nullptr;
    // One one-millisecond step, with this frame's position (frameLoop.position).
    void (*update)(void* state) = nullptr;
    // What a frame does besides drawing: every random number and state change that later frames
    // depend on. Runs once per frame after the steps, whether the frame is drawn or skipped;
    // the drawing only reads what it left. Null when drawing changes nothing.
    void (*frameEffects)(void* state) = nullptr;
    // One frame's drawing (no swap).
    void (*draw)(void* state) = nullptr;
    // The continue condition, tested after the swap.
    bool (*keepGoing)(void* state) = nullptr;
    // Whether the music has already left the scene at this frame's position (keepGoing will say
    // stop after it). Such a frame, the scene's last, is drawn and swapped but never held for
    // its row: held, it would take the moment of the next scene's first frame, which is the
    // cut. Null: never.
    bool (*musicLeftScene)(void* state) = nullptr;
};

// How a frame reaches the screen (frameDelivery decides it, in one place).
enum class FrameDelivery {
    skipped,      // fast-forward: neither drawn nor swapped
    swapped,      // drawn and swapped as soon as it is drawn
    heldAndSwapped,  // drawn ahead of its row, held until the row is heard, then swapped
    notRepeated,  // black on a black picture: not swapped, the loop waits for the next step
};

// The frame loop's state: the show has one (frameLoop).
struct FrameLoop {
    // What frames follow and where they go, set by the program before the first scene.
    WindowHandle window = 0;  // the window every frame is swapped to
    MusicHandle music = 0;    // the module whose position and clock the frames follow
    FrameClock* clock = nullptr;     // where time comes from; null: the music clock
    FrameLoopHost* host = nullptr;   // the program's calls at the loop's points; null: none
    // Every frame is swapped, black ones too, and none is held: for off-line programs that take
    // every swap as a frame of their own clock (capture).
    bool swapEveryFrame = false;

    MusicPosition position;  // the frame's music position, read at its start
    SceneClock sceneClock;   // the scene's clock: which steps the frame runs
    int scenesEntered = 0;   // scene loops started so far (1 during the first scene)
    // The program asks the running scene loop to end (a seek, the show played again): it
    // returns false, as for the quit message, at the next frame; the program tells the two apart.
    bool restartWanted = false;
    bool standingStill = false;  // the clock stood still at the last frame (a pause)

    // The music look-ahead: how far ahead of now the frame's position is asked for.
    FrameLookAhead lookAhead;
    double lookAheadAsked = 0.0;  // the look-ahead last handed to the music layer (seconds)

    // The frame being run.
    bool frameBlank = false;     // its drawing left the picture black (noteFrameBlank)
    bool frameFinished = false;  // the GL has drawn it (it was held for its row)

    // The black wait: frames black on a black picture are not swapped again.
    bool blankShown = false;       // the picture on screen is a black frame of this scene's
    bool nextSceneWarmed = false;  // the host's blackWait has run since the picture turned black

    // The warm-up (scenes/warmup.h): each scene's first frame drawn off screen, first and again
    // (seconds; 0: not drawn), for the frame statistics.
    struct WarmUpDraws {
        double first = 0.0, again = 0.0;
    };
    WarmUpDraws warmUpAtStart[FrameLookAhead::maxScenes];      // at start-up
    WarmUpDraws warmUpBeforeEntry[FrameLookAhead::maxScenes];  // while the picture waited for it
};

// The show's frame loop.
extern FrameLoop frameLoop;

// The clock frames run on now: frameLoop.clock, else the music clock.
FrameClock& frameClock();
// How the frame just run for `hooks` reaches the screen: `skipping` it was not drawn, `blank` it
// left the picture black.
FrameDelivery frameDelivery(const SceneHooks& hooks, bool skipping, bool blank);
// Records the scene entry time (call it after the scene's own set-up), then runs frames until
// the continue condition fails (true) or the pump meets the quit message (false).
bool runFrameLoop(const SceneHooks& hooks);
// Splits a position word into frameLoop.position.
void setMusicPosition(std::uint32_t positionWord);
