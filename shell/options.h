// The show's command line.
#pragma once

#include <cstdint>
#include <string>

// Where `show --start` begins the show: a time in seconds, or the first moment the music is at
// an order and row.
struct ShowStart {
    double seconds = 0.0;
    bool byPosition = false;
    std::uint32_t order = 0, row = 0;
    // Only the picture of that moment is wanted (the browser page's still): the frame drawn
    // there runs on the fast-forward clock and positions like the frames before it, the song
    // followed at the rate the show asks of its output, as an off-line render plays it; the
    // music's output is never started.
    bool still = false;
};
// Reads a moment (SECONDS, M:SS; parseShowMoment in shell/showstart.h) or a place in the music:
// oORDERrROW (o7r0, o7) or the older ORDER:R with a one-digit row (7:0), which M:SS cannot be.
// False when the text is none of them.
bool parseShowStart(const char* text, ShowStart* start);

// The command line. With none, every field keeps its default and the show runs as it always
// has: full screen, its data found as enterDataFolder looks (shell/shell.h).
struct ShowOptions {
    bool help = false;                // --help: print the usage and exit 0
    bool version = false;             // --version
    bool windowed = false;            // --window: a window instead of full screen
    int windowWidth = 640;            // --window WxH: the window's size; the picture is scaled
    int windowHeight = 480;           //   into it at 4:3
    bool sharp = false;               // --sharp: the picture drawn sharper than 640×480
    bool sharpFull = false;           // --sharp=full: at the screen's own size, whatever it costs
    const char* dataDir = nullptr;    // --data DIR; nullptr: looked for (enterDataFolder)
    bool stats = false;               // --stats: each scene's frame statistics at the end
    bool verbose = false;             // --verbose: the mesh reader's debug log on stderr
    bool startGiven = false;          // --start WHEN (parseShowStart): begin part-way
    ShowStart start;
    // The viewer's controls (shell/controls.h).
    bool loop = false;                // --loop: at the end, from the start again
    bool wait = false;                // --wait: the first frame shown, paused, until a key
    int volumePercent = 100;          // --volume PERCENT, 0 to 200
    bool mute = false;                // --mute
    bool gentle = false;              // --gentle: the flashing stretches damped (shell/loophost.cpp)
    bool avOffsetGiven = false;       // --av-offset MS: the picture MS later (-1000 to 1000),
    int avOffsetMs = 0;               //   over the offset kept for the sound device
    const char* audioDevice = nullptr;  // --audio-device NAME; nullptr: the system's default
    bool listAudioDevices = false;    // --list-audio-devices: their names, then exit
};
// Set by main from the command line before showMain; the defaults when there is none.
extern ShowOptions showOptions;
// Fills *options from argv (argv[0] is skipped). False with *error set on a usage error.
bool parseShowOptions(int argc, const char* const* argv, ShowOptions* options,
                      std::string* error);
// The --help text.
std::string showUsage();
