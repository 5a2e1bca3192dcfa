// The show shell: entry, window procedure, GL context, the scene chain, the frame loop and
// music clock shared by every scene, screenshots, and the calls into the music layer.
#pragma once

#include <cstdint>
#include <string>

#include "music/music.h"
#include "platform/platform.h"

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

// The command line. With none, every field keeps its default and the show runs as it always
// has: full screen, its data found beside the program or in the working folder.
struct ShowOptions {
    bool help = false;                // --help: print the usage and exit 0
    bool version = false;             // --version
    bool windowed = false;            // --window: a window instead of full screen
    int windowWidth = 640;            // --window WxH: the window's size; the picture is scaled
    int windowHeight = 480;           //   into it at 4:3
    const char* dataDir = nullptr;    // --data DIR; nullptr: looked for (enterDataFolder)
    bool stats = false;               // --stats: each scene's frame statistics at the end
    bool startGiven = false;          // --start SECONDS or ORDER:ROW: begin part-way
    ShowStart start;
};
// Set by main from the command line before showMain; the defaults when there is none.
extern ShowOptions showOptions;
// Fills *options from argv (argv[0] is skipped). False with *error set on a usage error.
bool parseShowOptions(int argc, const char* const* argv, ShowOptions* options,
                      std::string* error);
// The --help text.
std::string showUsage();

// Makes the folder holding the data the working folder: --data DIR, else data/ beside the
// program, the program's own folder, PREFIX/share/show for an installed show, and last the
// working folder. When korvi.ac is in none of them, one line on stderr says where it was looked
// for (showArchiveMissing is raised) and the show goes on. Sets screenshotFolder.
void enterDataFolder(const ShowOptions& options);
// Where F2 writes: the folder the show was started in; empty for the current working folder.
extern std::string screenshotFolder;
// Raised when korvi.ac could not be opened at all: its entries are then not reported one by one.
extern bool showArchiveMissing;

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

// Records the scene entry time (call it after the scene's own set-up), then runs frames until
// the continue condition fails (true) or the pump meets the quit message (false).
bool runFrameLoop(const SceneHooks& hooks);
// Splits a position word into musicPosition.
void setMusicPosition(std::uint32_t positionWord);
// The frame loop's timing for the music look-ahead (shell/lookahead.cpp): call noteFrameStart
// just before the position is read and noteFrameShown just after the swap.
void noteFrameStart();
void noteFrameShown();

// Frame statistics (show --stats), off unless frameStatsWanted is set before the show starts.
// The frame loop calls beginSceneStats at each scene's entry and noteStatsFrame after each swap;
// printFrameStats writes frames, mean fps and worst frame time per scene on stderr.
extern bool frameStatsWanted;
void beginSceneStats();
void noteStatsFrame();
void printFrameStats();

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
// F2: writes the 640×480 picture as "screen%02d.raw" in screenshotFolder, taking the first
// number from screenshotCounter on that is not yet taken (screenshotCounter follows it), and
// prints the path it wrote.
void saveScreenshot();

// One line on stderr about an asset that failed to load: what, and where it was looked for.
void reportMissingAsset(const char* what, const char* where);
