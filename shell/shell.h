// The show shell: entry, window procedure, GL context, the scene chain, the frame loop and
// music clock shared by every scene, screenshots, and the calls into the music layer.
#pragma once

#include <cstdint>

#include "music/music.h"
#include "platform/platform.h"

// Picture size, 640 × 480, set first thing by showMain; read by the projections (render/).
extern std::int32_t displayWidth;
extern std::int32_t displayHeight;

// The show window, made by showMain; read by the frame loop (swaps) and the clean-up.
extern WindowHandle showWindowHandle;
// The GL context, made by createGlContext, deleted when the window is destroyed.
extern GlContextHandle glContext;
// Raised by F2 before each screenshot; 0 at start.
extern std::int32_t screenshotCounter;
// The loaded module, 0 until loadMusic has loaded it; freed when the window is destroyed.
extern MusicHandle musicHandle;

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
};
extern FastForward fastForward;

// Where `show --start` begins the show: a time in seconds, or the first moment the music is at
// an order and row.
struct ShowStart {
    double seconds = 0.0;
    bool byPosition = false;
    std::uint32_t order = 0, row = 0;
};
// Reads "SECONDS" or "ORDER:ROW". False when the text is neither.
bool parseShowStart(const char* text, ShowStart* start);
// Makes the next showMain begin at `start`: the scenes are fast-forwarded there at 60 frames a
// second and the music is moved there.
void startShowAt(const ShowStart& start);

// Records the scene entry time (call it after the scene's own set-up), then runs frames until
// the continue condition fails (true) or the pump meets the quit message (false).
bool runFrameLoop(const SceneHooks& hooks);
// Splits a position word into musicPosition.
void setMusicPosition(std::uint32_t positionWord);

// The program: startup, the scene chain, shutdown. Returns the process exit code: 0 when the
// show ends or the viewer leaves, 1 when no window or GL context could be made.
int showMain();
MessageResult windowProc(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                         MessageLParam lParam);
void createGlContext();
// Runs runScene1 … runScene5 while each returns true; false when one met the quit message.
bool runSceneChain();

// Reads "anoth2.xm" from the archive, opens the sound output (falling back to the silent
// device) and starts the module.
void loadMusic();
// F2: writes the 640×480 picture as "screen%02d.raw" (screenshotCounter) in the working
// directory.
void saveScreenshot();

// One line on stderr about an asset that failed to load: what, and where it was looked for.
void reportMissingAsset(const char* what, const char* where);
