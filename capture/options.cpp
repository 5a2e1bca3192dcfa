// The command line of the capture program (see options.h): one row per option in
// captureOptionRows, read as every program of ours reads its own (cmdline/optiontable.h), with
// the --help made from the same rows.
#include "capture/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmdline/optiontable.h"
#include "shell/showstart.h"

namespace {

const char* const videoExtensions[] = {".mp4", ".m4v", ".mov", ".mkv", ".avi", ".nut", ".webm"};
const char* const soundExtensions[] = {".flac", ".wav"};

// K/N: N from 1 to maxCount, K from firstIndex to N - 1 + firstIndex.
bool readIndexOf(const char* text, long maxCount, long firstIndex, long* index, long* count)
{
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr)
        return false;
    const std::string indexText(text, slash);
    return readWholeNumber(slash + 1, 1, maxCount, count) &&
           readWholeNumber(indexText.c_str(), firstIndex, *count - 1 + firstIndex, index);
}

// A whole number for option `name`, refused in the words every such option uses.
bool readWholeOption(const char* name, const char* value, long low, long high, long* number,
                     std::string* error)
{
    if (readWholeNumber(value, low, high, number))
        return true;
    *error = std::string(name) + " needs a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not '" + value + "'";
    return false;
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
    // Seconds (65.5) or minutes and seconds (1:05.5), as the show's --start takes them.
    if (!parseShowMoment(value.c_str(), seconds) || *seconds < 0.0 || (aboveZero && *seconds == 0.0)) {
        *error = name + " needs a number of seconds " + (aboveZero ? "above 0" : "from 0 on") +
                 ", not '" + value + "'";
        return false;
    }
    return true;
}

// The preset's settings, for each one not given on its own.
bool applyPreset(const std::vector<const char*>& given, CaptureOptions* options,
                 std::string* error)
{
    const CapturePreset& preset = *findCapturePreset(options->preset);
    auto isGiven = [&given](const char* name) {
        return std::find_if(given.begin(), given.end(), [name](const char* option) {
                   return std::strcmp(option, name) == 0;
               }) != given.end();
    };
    Encoding encoding = capturePresetEncoding(preset);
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
    if (!isGiven("--output") && !options->still)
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

namespace {

// `seconds` in the fewest digits of `format` ("%.*f": decimals, "%.*g": significant digits) that
// read back as the very same number.
std::string shortestSeconds(const char* format, int first, double seconds)
{
    std::string text;
    for (int digits = first; digits <= 1100; ++digits) {
        const int length = std::snprintf(nullptr, 0, format, digits, seconds);
        text.assign(std::size_t(length) + 1, '\0');
        std::snprintf(&text[0], text.size(), format, digits, seconds);
        text.resize(std::size_t(length));
        if (std::strtod(text.c_str(), nullptr) == seconds)
            break;
    }
    return text;
}

}  // namespace

std::string captureSecondsText(double seconds)
{
    // Never with an exponent, which --from does not take: a worker must find the frames its
    // parent found.
    return shortestSeconds("%.*f", 0, seconds);
}

std::string captureSecondsShown(double seconds)
{
    // As they are written (540, 99.3, 0.00001); a number of more digits than a double holds
    // with an exponent, as %.17g would show it.
    return seconds < 1e17 ? captureSecondsText(seconds) : shortestSeconds("%.*g", 1, seconds);
}

namespace {

using CaptureOptionRow = OptionRow<CaptureOptions>;

// --preset's help, with a line or two for each preset from the presets' own table.
const std::string presetHelp = "settings for where the video goes; each can be changed by\n"
                               "its own option, which wins whatever its place:\n" +
                               capturePresetHelp();

// Each option's value is checked as it is read; what depends on several options is checked after
// the whole command line (parseCaptureOptions).
const CaptureOptionRow captureOptionRows[] = {
    {"--output", "-o", OptionValue::required, "FILE",
     "output file (default show.mp4, or still.png with --still);\n"
     "videos: .mp4 .m4v .mov (H.264 and AAC), .mkv .avi .nut .webm\n"
     "(what ffmpeg makes of them); stills: .png; the music of the\n"
     "stretch alone: .flac, .wav. A missing folder is made.",
     [](CaptureOptions* options, const char* value, std::string* error) {
         if (*value == '\0') {
             *error = "the output file name is empty";
             return false;
         }
         options->output = value;
         return true;
     }},
    {"--fps", nullptr, OptionValue::required, "N[/D]",
     "frames a second, 1 to 1000 (default 60), whole or as a\n"
     "fraction: 60000/1001 (59.94), 30000/1001, 24000/1001, 50",
     [](CaptureOptions* options, const char* value, std::string* error) {
         if (!parseFrameRate(value, 1, maxCaptureFps, &options->fps)) {
             *error = "--fps needs frames a second from 1 to " + std::to_string(maxCaptureFps) +
                      ", a whole number or a fraction like 60000/1001, not '" + value + "'";
             return false;
         }
         return true;
     }},
    {"--from", nullptr, OptionValue::required, "SECONDS", "start the video at this moment of the show",
     [](CaptureOptions* options, const char* value, std::string* error) {
         options->from = true;
         return parseTime("--from", value, false, &options->fromSeconds, error);
     }},
    {"--until", nullptr, OptionValue::required, "SECONDS", "stop the video at this moment of the show",
     [](CaptureOptions* options, const char* value, std::string* error) {
         options->until = true;
         return parseTime("--until", value, true, &options->untilSeconds, error);
     }},
    {"--still", nullptr, OptionValue::required, "SECONDS",
     "write the one frame on screen at this moment as a PNG instead",
     [](CaptureOptions* options, const char* value, std::string* error) {
         options->still = true;
         return parseTime("--still", value, false, &options->stillSeconds, error);
     }},
    {"--size", nullptr, OptionValue::required, "WxH",
     "the frame's size in pixels, both even, at least 320x240\n"
     "(default 640x480); the show's 4:3 picture is drawn at the\n"
     "largest size that fits, centred between black bars",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long w = 0, h = 0;
         if (!readPixelSize(value, 65535, &w, &h)) {
             *error = std::string("--size needs WIDTHxHEIGHT in pixels, like 1920x1080, not '") +
                      value + "'";
             return false;
         }
         if (w % 2 != 0 || h % 2 != 0) {
             *error = std::string("--size ") + value + ": both sides must be even (the video's "
                      "colour is stored for pairs of pixels)";
             return false;
         }
         if (w < minCaptureWidth || h < minCaptureHeight) {
             *error = std::string("--size ") + value + " is too small: at least " +
                      std::to_string(minCaptureWidth) + "x" + std::to_string(minCaptureHeight);
             return false;
         }
         options->width = int(w);
         options->height = int(h);
         return true;
     }},
    {"--supersample", nullptr, OptionValue::required, "N",
     "draw at N times the size and average down, 1 to 8 (default 1);\n"
     "the frame and the picture drawn hold at most 3840x2160 pixels",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long n = 0;
         if (!readWholeOption("--supersample", value, 1, long(maxCaptureSupersample), &n, error))
             return false;
         options->supersample = unsigned(n);
         return true;
     }},
    {"--jobs", "-j", OptionValue::required, "N",
     "render a video in N processes at once (default: one per core\n"
     "this process may use, as many as the memory holds); the\n"
     "file is the same for any N; more than the memory holds is\n"
     "refused ($CAPTURE_MEMORY_MB: the memory capture may use)",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long n = 0;
         if (!readWholeOption("--jobs", value, 1, long(maxCaptureJobs), &n, error))
             return false;
         options->jobs = unsigned(n);
         return true;
     }},
    {"--preset", nullptr, OptionValue::required, "NAME",
     presetHelp.c_str(),
     [](CaptureOptions* options, const char* value, std::string* error) {
         if (findCapturePreset(value) == nullptr) {
             *error = "--preset needs one of " + capturePresetNames() + ", not '" + value + "'";
             return false;
         }
         options->preset = value;
         return true;
     }},
    {"--depth", nullptr, OptionValue::required, "8|10",
     "bits per colour of an H.264 picture (default 8; 10 removes\n"
     "the banding in dark fades, for players that take High 10)",
     [](CaptureOptions* options, const char* value, std::string* error) {
         if (std::strcmp(value, "8") != 0 && std::strcmp(value, "10") != 0) {
             *error = std::string("--depth needs 8 or 10, not '") + value + "'";
             return false;
         }
         options->encoding.depth = std::strcmp(value, "10") == 0 ? 10 : 8;
         return true;
     }},
    {"--crf", nullptr, OptionValue::required, "N",
     "H.264 quality, 0 to 51, lower is better (default 16,\n"
     "youtube and party 14)",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long n = 0;
         if (!readWholeOption("--crf", value, 0, 51, &n, error))
             return false;
         options->encoding.crf = int(n);
         return true;
     }},
    {"--audio-kbps", nullptr, OptionValue::required, "N", "AAC bit rate, 32 to 512 (default 192)",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long n = 0;
         if (!readWholeOption("--audio-kbps", value, 32, 512, &n, error))
             return false;
         options->encoding.audioKbps = unsigned(n);
         return true;
     }},
    {"--sample-rate", nullptr, OptionValue::required, "HZ",
     "the music is rendered at this rate, 8000 to 192000 (default\n"
     "44100, presets 48000)",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long n = 0;
         if (!readWholeOption("--sample-rate", value, long(minCaptureSampleRate),
                              long(maxCaptureSampleRate), &n, error))
             return false;
         options->sampleRate = std::uint32_t(n);
         return true;
     }},
    {"--segment", nullptr, OptionValue::required, "K/N",
     "render only the K-th of N equal stretches of the frames (of\n"
     "the show, or of --from/--until) into a lossless .mkv, for\n"
     "--join; each may run on any machine with the same build",
     [](CaptureOptions* options, const char* value, std::string* error) {
         long index = 0, count = 0;
         if (!readIndexOf(value, long(maxCaptureSegments), 1, &index, &count)) {
             *error = "--segment needs K/N, the K-th of N equal stretches (1 <= K <= N <= " +
                      std::to_string(maxCaptureSegments) + "), not '" + value + "'";
             return false;
         }
         options->segment = unsigned(index);
         options->segmentCount = unsigned(count);
         return true;
     }},
    {"--join", nullptr, OptionValue::none, "A B …",
     "put segments 1/N … N/N together into -o, as one render of\n"
     "the whole stretch makes it (same frames and sound); the\n"
     "encoding options and presets apply here",
     nullptr, &CaptureOptions::join},
    {"--flash-report", nullptr, OptionValue::none, nullptr,
     "test the frames (at --size, --fps, from --from to --until)\n"
     "against WCAG 2.3.1's general and red flash thresholds and\n"
     "print every second that fails; exit 0 passes, 1 fails; no\n"
     "file is written",
     nullptr, &CaptureOptions::flashReport},
    {"--viewing-distance", nullptr, OptionValue::required, "D",
     "for --flash-report: in picture heights (default 2.48,\n"
     "where a 10-degree field is a third of the picture high)",
     [](CaptureOptions* options, const char* value, std::string* error) {
         double distance = 0.0;
         if (!parseShowMoment(value, &distance) || distance < 0.5 || distance > 20.0) {
             *error = std::string("--viewing-distance needs picture heights from 0.5 to 20, not '") +
                      value + "'";
             return false;
         }
         options->viewingDistance = distance;
         return true;
     }},
    {"--gentle", nullptr, OptionValue::none, nullptr,
     "the show's flashing stretches damped, as show --gentle;\n"
     "drawn in one process (each frame needs the one before)",
     nullptr, &CaptureOptions::gentle},
    {"--data", nullptr, OptionValue::required, "DIR",
     "folder holding korvi.ac and data3d/ (default: data/ beside\n"
     "the program, else the program's folder, else\n"
     "../share/zolda-qvx beside it (installed), else the working\n"
     "folder)",
     [](CaptureOptions* options, const char* value, std::string*) {
         options->dataDir = value;
         return true;
     }},
    {"--quiet", "-q", OptionValue::none, nullptr, "no progress bar",
     nullptr, &CaptureOptions::quiet},
    {"--version", nullptr, OptionValue::none, nullptr, "the program's version",
     nullptr, &CaptureOptions::version},
    {"--help", "-h", OptionValue::none, nullptr, "this text",
     nullptr, &CaptureOptions::help},
    // A worker of a render over several processes, started by its parent.
    {"--worker", nullptr, OptionValue::required, "INDEX/JOBS", nullptr,
     [](CaptureOptions* options, const char* value, std::string* error) {
         long index = 0, jobs = 0;
         if (!readIndexOf(value, long(maxCaptureJobs), 0, &index, &jobs)) {
             *error = std::string("--worker needs INDEX/JOBS, not '") + value + "'";
             return false;
         }
         options->worker = true;
         options->workerIndex = unsigned(index);
         options->jobs = unsigned(jobs);
         return true;
     }},
};

// The files after --join; any other operand is a mistake.
bool takeOperand(CaptureOptions* options, const char* text, std::string* error)
{
    if (!options->join) {
        *error = unexpectedArgumentText(text) + " (the output file goes after -o)";
        return false;
    }
    options->joinInputs.push_back(text);
    return true;
}

OptionTable<CaptureOptions> captureOptionTable()
{
    OptionTable<CaptureOptions> table = optionTable(captureOptionRows);
    table.operand = takeOperand;
    return table;
}

}  // namespace

std::string captureUsage()
{
    return "Usage: capture [options]\n"
           "Renders the whole show, picture and music, off screen to a video file.\n"
           "\n" +
           optionHelp(captureOptionTable(), {2, 21}) +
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
    std::vector<const char*> given;  // the options given, by their long names
    if (!parseOptions(captureOptionTable(), argc, argv, 1, options, error, &given))
        return false;
    if (options->still && (options->until || options->from)) {
        *error = std::string("--still and ") + (options->from ? "--from" : "--until") +
                 " do not go together";
        return false;
    }
    if (options->from && options->until && options->fromSeconds >= options->untilSeconds) {
        *error = "--from " + captureSecondsShown(options->fromSeconds) + " must come before --until " +
                 captureSecondsShown(options->untilSeconds);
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
    if (options->gentle && (options->join || options->segment != 0)) {
        *error = "--gentle damps each frame with the one before: it renders in one process, not in segments";
        return false;
    }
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
