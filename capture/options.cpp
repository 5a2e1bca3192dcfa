// The command line of the capture program (see options.h).
#include "capture/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool parseSeconds(const char* text, double* value)
{
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(parsed) || parsed < 0.0)
        return false;
    *value = parsed;
    return true;
}

bool parseFps(const char* text, std::uint32_t* value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || parsed < 1 || parsed > long(maxCaptureFps))
        return false;
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

}  // namespace

const char* captureUsage()
{
    return "Usage: capture [options]\n"
           "Renders the whole show, picture and music, off screen to a video file.\n"
           "\n"
           "  -o FILE            output file (default show.mp4, or still.png with --still);\n"
           "                     .mp4/.m4v/.mov get H.264 and AAC, other extensions what ffmpeg\n"
           "                     makes of them\n"
           "  --fps N            frames a second, 1 to 1000 (default 60)\n"
           "  --until SECONDS    stop after this much of the show\n"
           "  --still SECONDS    write the one frame on screen at this moment as a PNG instead\n"
           "  --data DIR         folder holding korvi.ac and data3d/ (default: data/ next to\n"
           "                     this program, else the working folder)\n"
           "  --quiet            no progress bar\n"
           "  --help             this text\n"
           "\n"
           "Videos need ffmpeg on the PATH (or named by $CAPTURE_FFMPEG); no display or sound card\n"
           "is needed.\n";
}

bool parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                         std::string* error)
{
    *options = CaptureOptions{};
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
                                name == "--until" || name == "--still" || name == "--data";
        if (!takesValue) {
            if (hasInline) {
                *error = "option " + name + " takes no value";
                return false;
            }
            if (name == "--help" || name == "-h") {
                options->help = true;
            } else if (name == "--quiet" || name == "-q") {
                options->quiet = true;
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
        if (name == "-o" || name == "--output") {
            if (value.empty()) {
                *error = "the output file name is empty";
                return false;
            }
            options->output = value;
        } else if (name == "--data") {
            options->dataDir = value;
        } else if (name == "--fps") {
            if (!parseFps(value.c_str(), &options->fps)) {
                *error = "--fps needs a whole number from 1 to " + std::to_string(maxCaptureFps) +
                         ", not '" + value + "'";
                return false;
            }
        } else {
            double seconds = 0.0;
            if (!parseSeconds(value.c_str(), &seconds)) {
                *error = name + " needs a number of seconds, 0 or more, not '" + value + "'";
                return false;
            }
            if (name == "--still") {
                options->still = true;
                options->stillSeconds = seconds;
            } else {
                if (seconds <= 0.0) {
                    *error = "--until needs a time above 0";
                    return false;
                }
                options->until = true;
                options->untilSeconds = seconds;
            }
        }
    }
    if (options->still && options->until) {
        *error = "--still and --until do not go together";
        return false;
    }
    if (options->output.empty())
        options->output = options->still ? "still.png" : "show.mp4";
    return true;
}
