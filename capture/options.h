// The command line of the capture program.
#pragma once

#include <cstdint>
#include <string>

struct CaptureOptions {
    std::uint32_t fps = 60;
    std::string output;   // empty: "show.mp4", or "still.png" with --still
    std::string dataDir;  // empty: the data folder next to the program, else the working folder
    bool still = false;   // write the one frame on screen at stillSeconds as a PNG
    double stillSeconds = 0.0;
    bool until = false;   // stop the render at untilSeconds of show
    double untilSeconds = 0.0;
    bool quiet = false;   // no progress bar
    bool help = false;
};

// The largest frame rate: above it frames would be less than a millisecond apart.
constexpr std::uint32_t maxCaptureFps = 1000;

// Reads argv[1 …]. False, with `error` set, on an unknown option, a missing or bad value.
bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                         std::string* error);
// The --help text.
const char* captureUsage();
