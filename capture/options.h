// The command line of the capture program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/presets.h"
#include "capture/rate.h"

struct CaptureOptions {
    FrameRate fps = 60;   // --fps N or N/D (60000/1001)
    std::string output;   // empty: "show.mp4", or "still.png" with --still
    std::string dataDir;  // empty: looked for as the show does (shell/datafolder.h)
    bool still = false;   // write the one frame on screen at stillSeconds as a PNG
    double stillSeconds = 0.0;
    bool from = false;    // start the video at fromSeconds of show
    double fromSeconds = 0.0;
    bool until = false;   // stop the render at untilSeconds of show
    double untilSeconds = 0.0;
    unsigned jobs = 0;    // processes that render a video; 0: one per core
    int width = 640;      // --size WxH: the frame; the 4:3 picture is centred in it
    int height = 480;
    unsigned supersample = 1;  // --supersample N: drawn at N times the size, averaged down
    bool soundOnly = false;  // the output is a sound file (.flac, .wav): the music alone
    std::string preset;   // --preset: empty, or the name of one in capture/presets.h
    Encoding encoding;    // the preset's, with the options given on their own
    std::uint32_t sampleRate = 44100;  // --sample-rate: the music is rendered at this rate
    unsigned segment = 0;       // --segment K/N: K (1 … N), 0 for a whole render
    unsigned segmentCount = 0;  // N
    bool join = false;          // --join: the inputs are segments to put together
    std::vector<std::string> joinInputs;
    bool flashReport = false;  // --flash-report: test the frames for flashing, write no file
    double viewingDistance = 2.48;  // --viewing-distance: in picture heights, for that test
    bool gentle = false;  // --gentle: the show's flashing stretches damped (show --gentle)
    bool quiet = false;   // no progress bar
    bool help = false;
    bool version = false;
    // A worker of a render split over several processes (not for people): it draws its share
    // of the frames and writes them to its standard output for the process that started it.
    bool worker = false;
    unsigned workerIndex = 0;  // 0 … jobs − 1
};

// The largest frame rate, in frames a second: above it frames would be less than a millisecond
// apart.
constexpr std::uint32_t maxCaptureFps = 1000;
constexpr unsigned maxCaptureJobs = 64;
// The smallest frame --size takes, and the most --supersample takes.
constexpr int minCaptureWidth = 320;
constexpr int minCaptureHeight = 240;
constexpr unsigned maxCaptureSupersample = 8;
constexpr unsigned maxCaptureSegments = 10000;
constexpr std::uint32_t minCaptureSampleRate = 8000, maxCaptureSampleRate = 192000;

// Reads argv[1 …]. False, with `error` set, on an unknown option, a missing or bad value, an
// output whose extension does not fit (a video container for videos, .png for a still).
bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                         std::string* error);
// True when `path` ends in an extension capture writes videos to (.mp4, .mkv, …).
bool isVideoFileName(const std::string& path);
// True when `path` ends in an extension capture writes the music alone to (.flac, .wav).
bool isSoundFileName(const std::string& path);
// The --help text.
std::string captureUsage();
// `seconds` in the form --from and --until take, read back as the very same number (the workers
// of a render over several processes get their stretch so), in as few digits as that needs.
std::string captureSecondsText(double seconds);
// `seconds` as a message shows it: the fewest digits that are that number (540, 99.3, and
// 1e+20 for one of more digits than a double holds).
std::string captureSecondsShown(double seconds);
