// The command line of the capture program (see options.h).
#include "capture/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/showstart.h"

namespace {

const char* const videoExtensions[] = {".mp4", ".m4v", ".mov", ".mkv", ".avi", ".nut", ".webm"};
const char* const soundExtensions[] = {".flac", ".wav"};

// Seconds (65.5) or minutes and seconds (1:05.5), as the show's --start takes them.
bool parseSeconds(const char* text, double* value)
{
    return parseShowMoment(text, value);
}

bool parseWhole(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

std::string lowerExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Every time option is checked the same way and refused with the same wording.
bool parseTime(const std::string& name, const std::string& value, bool aboveZero, double* seconds,
               std::string* error)
{
    if (!parseSeconds(value.c_str(), seconds) || *seconds < 0.0 || (aboveZero && *seconds == 0.0)) {
        *error = name + " needs a number of seconds " + (aboveZero ? "above 0" : "from 0 on") +
                 ", not '" + value + "'";
        return false;
    }
    return true;
}

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The preset's settings, for each one not given on its own.
bool applyPreset(const std::vector<std::string>& given, CaptureOptions* options,
                 std::string* error)
{
    const CapturePreset& preset = *findCapturePreset(options->preset);
    auto isGiven = [&given](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    Encoding encoding = preset.encoding;
    if (isGiven("--depth"))
        encoding.depth = options->encoding.depth;
    if (isGiven("--crf"))
        encoding.crf = options->encoding.crf;
    if (isGiven("--audio-kbps"))
        encoding.audioKbps = options->encoding.audioKbps;
    options->encoding = encoding;
    if (!isGiven("--size")) {
        options->width = preset.width;
        options->height = preset.height;
    }
    if (!isGiven("--fps"))
        options->fps = preset.fps;
    if (!isGiven("--sample-rate"))
        options->sampleRate = preset.sampleRate;
    if (!isGiven("-o") && !options->still)
        options->output = preset.output;
    if (encoding.video == VideoCodec::ffv1) {
        if (isGiven("--depth") || isGiven("--crf") || isGiven("--audio-kbps")) {
            *error = "--preset " + options->preset + " is lossless: --depth, --crf and "
                     "--audio-kbps do not apply to it";
            return false;
        }
        const std::string extension = lowerExtension(options->output);
        if (!options->still && extension != ".mkv" && extension != ".nut" &&
            !isSoundFileName(options->output)) {
            *error = "--preset " + options->preset + " writes Matroska: give -o a name ending in "
                     ".mkv, not '" + options->output + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

bool isVideoFileName(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    return std::find(std::begin(videoExtensions), std::end(videoExtensions), extension) !=
           std::end(videoExtensions);
}

bool isSoundFileName(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    return std::find(std::begin(soundExtensions), std::end(soundExtensions), extension) !=
           std::end(soundExtensions);
}

const char* captureUsage()
{
    return "Usage: capture [options]\n"
           "Renders the whole show, picture and music, off screen to a video file.\n"
           "\n"
           "  -o FILE            output file (default show.mp4, or still.png with --still);\n"
           "                     videos: .mp4 .m4v .mov (H.264 and AAC), .mkv .avi .nut .webm\n"
           "                     (what ffmpeg makes of them); stills: .png; the music of the\n"
           "                     stretch alone: .flac, .wav. A missing folder is made.\n"
           "  --fps N[/D]        frames a second, 1 to 1000 (default 60), whole or as a\n"
           "                     fraction: 60000/1001 (59.94), 30000/1001, 24000/1001, 50\n"
           "  --from SECONDS     start the video at this moment of the show\n"
           "  --until SECONDS    stop the video at this moment of the show\n"
           "  --still SECONDS    write the one frame on screen at this moment as a PNG instead\n"
           "  --size WxH         the frame's size in pixels, both even, at least 320x240\n"
           "                     (default 640x480); the show's 4:3 picture is drawn at the\n"
           "                     largest size that fits, centred between black bars\n"
           "  --supersample N    draw at N times the size and average down, 1 to 8 (default 1);\n"
           "                     the frame and the picture drawn hold at most 3840x2160 pixels\n"
           "  --jobs N           render a video in N processes at once (default: one per core\n"
           "                     this process may use, as many as the memory holds); the\n"
           "                     file is the same for any N; more than the memory holds is\n"
           "                     refused ($CAPTURE_MEMORY_MB: the memory capture may use)\n"
           "  --preset NAME      settings for where the video goes; each can be changed by\n"
           "                     its own option, which wins whatever its place:\n"
           "                     youtube  3840x2160, 60 fps, H.264 High, groups of half a\n"
           "                              second, 2 B-frames, up to 68 Mb/s, BT.709;\n"
           "                              AAC 384 kb/s, 48 kHz; show.mp4\n"
           "                     party    1920x1080, 60 fps, H.264 High level 4.2, up to\n"
           "                              50 Mb/s, BT.709; AAC 320 kb/s, 48 kHz; show.mp4\n"
           "                     archive  640x480, 60 fps, lossless FFV1 (RGB) and FLAC,\n"
           "                              48 kHz, in Matroska; show.mkv\n"
           "  --depth 8|10       bits per colour of an H.264 picture (default 8; 10 removes\n"
           "                     the banding in dark fades, for players that take High 10)\n"
           "  --crf N            H.264 quality, 0 to 51, lower is better (default 16,\n"
           "                     youtube and party 14)\n"
           "  --audio-kbps N     AAC bit rate, 32 to 512 (default 192)\n"
           "  --sample-rate HZ   the music is rendered at this rate, 8000 to 192000 (default\n"
           "                     44100, presets 48000)\n"
           "  --segment K/N      render only the K-th of N equal stretches of the frames (of\n"
           "                     the show, or of --from/--until) into a lossless .mkv, for\n"
           "                     --join; each may run on any machine with the same build\n"
           "  --join A B …       put segments 1/N … N/N together into -o, as one render of\n"
           "                     the whole stretch makes it (same frames and sound); the\n"
           "                     encoding options and presets apply here\n"
           "  --flash-report     test the frames (at --size, --fps, from --from to --until)\n"
           "                     against WCAG 2.3.1's general and red flash thresholds and\n"
           "                     print every second that fails; exit 0 passes, 1 fails; no\n"
           "                     file is written\n"
           "  --viewing-distance D  for --flash-report: in picture heights (default 1.9, a\n"
           "                     10-degree field a third of the picture high)\n"
           "  --data DIR         folder holding korvi.ac and data3d/ (default: data/ beside\n"
           "                     the program, else the program's folder, else\n"
           "                     ../share/zolda-qvx beside it (installed), else the working\n"
           "                     folder)\n"
           "  --quiet            no progress bar\n"
           "  --version          the program's version\n"
           "  --help             this text\n"
           "\n"
           "SECONDS may be written as minutes and seconds too: 1:05.5 is 65.5.\n"
           "Frames before the first one wanted are run without being drawn, so a still or a\n"
           "stretch late in the show starts at once. Videos need ffmpeg on the PATH (or named by\n"
           "$CAPTURE_FFMPEG); no display or sound card is needed.\n"
           "\n"
           "The output is written under a hidden temporary name beside it and takes its name\n"
           "only when complete: a failed or stopped run leaves an earlier file as it was.\n"
           "\n"
           "Exit status: 0 done (--flash-report: no second fails), 1 failed (nothing is left\n"
           "behind; --flash-report: a second fails), 2 bad command line or more --jobs than\n"
           "the memory holds, 130/129/143 stopped by SIGINT/SIGHUP/SIGTERM (the partial output\n"
           "is removed).\n";
}

bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                         std::string* error)
{
    *options = CaptureOptions{};
    std::vector<std::string> given;  // the options with values, by their long names
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string inlineValue;
        bool hasInline = false;
        if (name.rfind("--", 0) == 0) {
            const std::size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
                hasInline = true;
            }
        }
        const bool takesValue = name == "-o" || name == "--output" || name == "--fps" ||
                                name == "--until" || name == "--still" || name == "--data" ||
                                name == "--from" || name == "--jobs" || name == "-j" ||
                                name == "--worker" || name == "--size" ||
                                name == "--supersample" || name == "--preset" ||
                                name == "--depth" || name == "--crf" ||
                                name == "--audio-kbps" || name == "--sample-rate" ||
                                name == "--segment" || name == "--viewing-distance";
        if (!takesValue) {
            if (hasInline) {
                *error = "option " + name + " takes no value";
                return false;
            }
            if (name == "--help" || name == "-h") {
                options->help = true;
            } else if (name == "--version") {
                options->version = true;
            } else if (name == "--quiet" || name == "-q") {
                options->quiet = true;
            } else if (name == "--flash-report") {
                options->flashReport = true;
            } else if (name == "--join") {
                options->join = true;
            } else if (options->join && !name.empty() && name[0] != '-') {
                options->joinInputs.push_back(name);
            } else if (name.empty() || name[0] != '-') {
                *error = "unexpected argument '" + name + "' (the output file goes after -o)";
                return false;
            } else {
                *error = "unknown option '" + name + "'";
                return false;
            }
            continue;
        }
        std::string value;
        if (hasInline) {
            value = inlineValue;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            *error = "option " + name + " needs a value";
            return false;
        }
        given.push_back(name == "-j" ? "--jobs" : name == "--output" ? "-o" : name);
        long whole = 0;
        if (name == "--preset") {
            if (findCapturePreset(value) == nullptr) {
                *error = "--preset needs one of " + capturePresetNames() + ", not '" + value + "'";
                return false;
            }
            options->preset = value;
        } else if (name == "--viewing-distance") {
            double distance = 0.0;
            if (!parseSeconds(value.c_str(), &distance) || distance < 0.5 || distance > 20.0) {
                *error = "--viewing-distance needs picture heights from 0.5 to 20, not '" + value + "'";
                return false;
            }
            options->viewingDistance = distance;
        } else if (name == "--segment") {
            long index = 0;
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos ||
                !parseWhole(value.substr(slash + 1).c_str(), 1, long(maxCaptureSegments), &whole) ||
                !parseWhole(value.substr(0, slash).c_str(), 1, whole, &index)) {
                *error = "--segment needs K/N, the K-th of N equal stretches (1 <= K <= N <= " +
                         std::to_string(maxCaptureSegments) + "), not '" + value + "'";
                return false;
            }
            options->segment = unsigned(index);
            options->segmentCount = unsigned(whole);
        } else if (name == "--depth") {
            if (value != "8" && value != "10") {
                *error = "--depth needs 8 or 10, not '" + value + "'";
                return false;
            }
            options->encoding.depth = value == "10" ? 10 : 8;
        } else if (name == "--crf") {
            if (!parseWhole(value.c_str(), 0, 51, &whole)) {
                *error = "--crf needs a whole number from 0 to 51, not '" + value + "'";
                return false;
            }
            options->encoding.crf = int(whole);
        } else if (name == "--audio-kbps") {
            if (!parseWhole(value.c_str(), 32, 512, &whole)) {
                *error = "--audio-kbps needs a whole number from 32 to 512, not '" + value + "'";
                return false;
            }
            options->encoding.audioKbps = unsigned(whole);
        } else if (name == "--sample-rate") {
            if (!parseWhole(value.c_str(), long(minCaptureSampleRate), long(maxCaptureSampleRate),
                            &whole)) {
                *error = "--sample-rate needs a whole number from " +
                         std::to_string(minCaptureSampleRate) + " to " +
                         std::to_string(maxCaptureSampleRate) + ", not '" + value + "'";
                return false;
            }
            options->sampleRate = std::uint32_t(whole);
        } else if (name == "-o" || name == "--output") {
            if (value.empty()) {
                *error = "the output file name is empty";
                return false;
            }
            options->output = value;
        } else if (name == "--data") {
            options->dataDir = value;
        } else if (name == "--fps") {
            if (!parseFrameRate(value, 1, maxCaptureFps, &options->fps)) {
                *error = "--fps needs frames a second from 1 to " + std::to_string(maxCaptureFps) +
                         ", a whole number or a fraction like 60000/1001, not '" + value + "'";
                return false;
            }
        } else if (name == "--jobs" || name == "-j") {
            if (!parseWhole(value.c_str(), 1, long(maxCaptureJobs), &whole)) {
                *error = "--jobs needs a whole number from 1 to " + std::to_string(maxCaptureJobs) +
                         ", not '" + value + "'";
                return false;
            }
            options->jobs = unsigned(whole);
        } else if (name == "--size") {
            long w = 0, h = 0;
            const std::size_t x = value.find_first_of("xX");
            if (x == std::string::npos || !parseWhole(value.substr(0, x).c_str(), 1, 65535, &w) ||
                !parseWhole(value.substr(x + 1).c_str(), 1, 65535, &h)) {
                *error = "--size needs WIDTHxHEIGHT in pixels, like 1920x1080, not '" + value + "'";
                return false;
            }
            if (w % 2 != 0 || h % 2 != 0) {
                *error = "--size " + value + ": both sides must be even (the video's colour is "
                         "stored for pairs of pixels)";
                return false;
            }
            if (w < minCaptureWidth || h < minCaptureHeight) {
                *error = "--size " + value + " is too small: at least " +
                         std::to_string(minCaptureWidth) + "x" + std::to_string(minCaptureHeight);
                return false;
            }
            options->width = int(w);
            options->height = int(h);
        } else if (name == "--supersample") {
            if (!parseWhole(value.c_str(), 1, long(maxCaptureSupersample), &whole)) {
                *error = "--supersample needs a whole number from 1 to " +
                         std::to_string(maxCaptureSupersample) + ", not '" + value + "'";
                return false;
            }
            options->supersample = unsigned(whole);
        } else if (name == "--worker") {
            long index = 0;
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos ||
                !parseWhole(value.substr(slash + 1).c_str(), 1, long(maxCaptureJobs), &whole) ||
                !parseWhole(value.substr(0, slash).c_str(), 0, whole - 1, &index)) {
                *error = "--worker needs INDEX/JOBS, not '" + value + "'";
                return false;
            }
            options->worker = true;
            options->workerIndex = unsigned(index);
            options->jobs = unsigned(whole);
        } else if (name == "--still") {
            if (!parseTime(name, value, false, &options->stillSeconds, error))
                return false;
            options->still = true;
        } else if (name == "--from") {
            if (!parseTime(name, value, false, &options->fromSeconds, error))
                return false;
            options->from = true;
        } else {
            if (!parseTime(name, value, true, &options->untilSeconds, error))
                return false;
            options->until = true;
        }
    }
    if (options->still && (options->until || options->from)) {
        *error = std::string("--still and ") + (options->from ? "--from" : "--until") +
                 " do not go together";
        return false;
    }
    if (options->from && options->until && options->fromSeconds >= options->untilSeconds) {
        *error = "--from " + secondsText(options->fromSeconds) + " must come before --until " +
                 secondsText(options->untilSeconds);
        return false;
    }
    if (!options->preset.empty() && !applyPreset(given, options, error))
        return false;
    if (options->join && options->joinInputs.empty()) {
        *error = "--join needs the segments' files: capture --join A.mkv B.mkv … -o show.mp4";
        return false;
    }
    if (options->join && (options->still || options->segment != 0)) {
        *error = std::string("--join and ") + (options->still ? "--still" : "--segment") +
                 " do not go together";
        return false;
    }
    if (options->segment != 0) {
        if (options->still) {
            *error = "--segment and --still do not go together";
            return false;
        }
        const std::string extension = lowerExtension(options->output);
        if (!options->worker && extension != ".mkv" && extension != ".nut") {
            *error = "a segment is written losslessly in Matroska for --join: give -o a name "
                     "ending in .mkv, not '" + (options->output.empty() ? std::string("show.mp4")
                                                                        : options->output) + "'";
            return false;
        }
    }
    if (options->output.empty())
        options->output = options->still ? "still.png" : "show.mp4";
    if (options->flashReport && (options->still || options->join || options->segment != 0)) {
        *error = "--flash-report tests the frames of the show or of --from/--until alone";
        return false;
    }
    if (!options->worker && !options->flashReport) {
        if (options->still && lowerExtension(options->output) != ".png") {
            *error = "a still is written as a PNG: give -o a name ending in .png, not '" +
                     options->output + "'";
            return false;
        }
        options->soundOnly = !options->still && isSoundFileName(options->output);
        if (!options->still && !options->soundOnly && !isVideoFileName(options->output)) {
            *error = "'" + options->output + "' is not a video file name: end it in " +
                     (lowerExtension(options->output) == ".png"
                          ? std::string(".mp4 (or give --still SECONDS for a PNG)")
                          : std::string(".mp4, .m4v, .mov, .mkv, .avi, .nut or .webm (or "
                                        ".flac or .wav for the music alone)"));
            return false;
        }
    }
    return true;
}
