// The frame loop every scene runs on, the music position and frame clock it keeps, and what a
// scene or a program hands it: the scene's hooks, fast-forward, frame statistics.
#pragma once

#include <cstdint>

// The music position, written by the frame loop at the start of every frame.
struct MusicPosition {
    std::uint32_t order = 0;  // low 16 bits of the position word
    std::uint32_t row = 0;    // high 16 bits
};
extern MusicPosition musicPosition;

// The frame clock, in milliseconds of tickCount(); all differences are modulo 2^32.
struct SceneClock {
    std::uint32_t startTick = 0;    // taken once after loading, just before the first scene
    std::uint32_t lastElapsed = 0;  // startTick to the second reading of the previous frame
    std::int32_t stepsDue = 0;      // steps to run in the current frame
    std::int32_t stepCount = 0;     // steps run so far in the current frame
};
extern SceneClock sceneClock;

// What a scene gives the shared frame loop. `state` is handed back to each call.
struct SceneHooks {
    void* state = nullptr;
    // One one-millisecond step, with this frame's musicPosition.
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

// Fast-forward: frames that run their steps and frame effects but no GL work and no swap, so
// that a later frame comes out exactly as if every frame had been drawn. Installed by programs
// that start the show part-way; all null (the default) draws every frame.
struct FastForward {
    // Asked at each scene entry and at the start of each frame: true while frames are skipped.
    bool (*skipping)() = nullptr;
    // While skipping: the tick count and the music position word the frames run on (null: the
    // platform's tick count and the music layer's position).
    std::uint32_t (*ticks)() = nullptr;
    std::uint32_t (*position)() = nullptr;
    // Called where a skipped frame would have swapped.
    void (*frameSkipped)() = nullptr;
    // Frames that are drawn run on `ticks` and `position` too (a still of one moment).
    bool drawnOnItsClock = false;
};
extern FastForward fastForward;

// Records the scene entry time (call it after the scene's own set-up), then runs frames until
// the continue condition fails (true) or the pump meets the quit message (false).
bool runFrameLoop(const SceneHooks& hooks);
// Splits a position word into musicPosition.
void setMusicPosition(std::uint32_t positionWord);
// The frame loop's timing for the music look-ahead (shell/lookahead.cpp): call noteFrameStart
// just before the position is read, noteFramePosition with what it read, and noteFrameShown just
// after the swap.
void noteFrameStart();
void noteFramePosition(std::uint32_t positionWord);
void noteFrameShown();

// Frame statistics (show --stats), off unless frameStatsWanted is set before the show starts.
// The frame loop calls beginSceneStats at each scene's entry and noteStatsFrame after each swap;
// printFrameStats writes frames, mean fps and worst frame time per scene on stderr.
extern bool frameStatsWanted;
void beginSceneStats();
void noteStatsFrame();
void printFrameStats();
