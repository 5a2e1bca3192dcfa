// The show's command line. Every option is one row of showOptionTable: its name, its value,
// its lines of help and the function that stores it in ShowOptions. The usage text is made from
// the same rows, so an option is added in one place; the rows are read as every program of ours
// reads its own (cmdline/optiontable.h).
#include <cstring>
#include <string>

#include "cmdline/optiontable.h"
#include "shell/options.h"

ShowOptions showOptions;

namespace {

// Largest window side --window accepts, in pixels.
const long maxWindowSide = 16384;

bool readWindowSize(const char* text, int* width, int* height)
{
    long w = 0, h = 0;
    if (!readPixelSize(text, maxWindowSide, &w, &h))
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

// An integer from `low` to `high`, and nothing after it.
bool readBoundedInteger(const char* text, long low, long high, int* value)
{
    long n = 0;
    if (!readWholeNumber(text, low, high, &n))
        return false;
    *value = int(n);
    return true;
}

using ShowOptionRow = OptionRow<ShowOptions>;

const ShowOptionRow showOptionTable[] = {
    {"--window", nullptr, OptionValue::optional, "WxH",
     "play in a window (640x480, or W by H pixels) instead of full screen",
     [](ShowOptions* options, const char* value, std::string* error) {
         options->windowed = true;
         if (value != nullptr &&
             !readWindowSize(value, &options->windowWidth, &options->windowHeight)) {
             *error = std::string("--window wants a size like 800x600, not '") + value + "'";
             return false;
         }
         return true;
     }},
    {"--sharp", nullptr, OptionValue::optional, "full",
     "draw sharper than 640x480 scaled up: each scene at the largest\n"
     "4:3 size up to the screen's (or window's) that keeps the\n"
     "display's frame rate; --sharp=full always at the full size,\n"
     "however slow; F2 also saves a picture larger than 640x480\n"
     "as screenNN.png",
     [](ShowOptions* options, const char* value, std::string* error) {
         if (value != nullptr && std::strcmp(value, "full") != 0) {
             *error = std::string("--sharp takes only 'full', not '") + value + "'";
             return false;
         }
         options->sharp = true;
         options->sharpFull = value != nullptr;
         return true;
     }},
    {"--gentle", nullptr, OptionValue::none, nullptr,
     "damp the stretches that flash (capture --flash-report finds them):\n"
     "there each picture is mixed with the one before, for viewers\n"
     "sensitive to flashing",
     nullptr, &ShowOptions::gentle},
    {"--data", nullptr, OptionValue::required, "DIR",
     "folder holding korvi.ac and data3d/ (default: data/ beside the\n"
     "program, else the program's folder, else ../share/zolda-qvx\n"
     "beside it (installed), else the working folder)",
     [](ShowOptions* options, const char* value, std::string*) {
         options->dataDir = value;
         return true;
     }},
    {"--start", nullptr, OptionValue::required, "WHEN",
     "begin part-way: WHEN is seconds from the start (65.5), minutes\n"
     "and seconds (1:05.5), or the music's order and row (o7r0: order\n"
     "7, row 0); past the show's end (1:28) is refused",
     [](ShowOptions* options, const char* value, std::string* error) {
         if (!parseShowStart(value, &options->start)) {
             *error = std::string("--start needs SECONDS, M:SS or oORDERrROW, not '") +
                      value + "'";
             return false;
         }
         options->startGiven = true;
         return true;
     }},
    {"--stats", nullptr, OptionValue::none, nullptr,
     "print on stderr when the show ends: the sound driver and its\n"
     "latency, the start-up steps, each scene's frames, mean fps, worst\n"
     "frame, worst 4-second stretch and picture size",
     nullptr, &ShowOptions::stats},
    {"--verbose", nullptr, OptionValue::none, nullptr,
     "write the mesh reader's debug log (colours, object names) on\n"
     "stderr; SHOW_VERBOSE=1 in the environment does the same",
     nullptr, &ShowOptions::verbose},
    {"--loop", nullptr, OptionValue::none, nullptr, "at the end, play the show again from the start",
     nullptr, &ShowOptions::loop},
    {"--wait", nullptr, OptionValue::none, nullptr, "show the first picture paused until a key is pressed",
     nullptr, &ShowOptions::wait},
    {"--volume", nullptr, OptionValue::required, "PERCENT", "the sound's volume, 0 to 200 (default 100)",
     [](ShowOptions* options, const char* value, std::string* error) {
         if (!readBoundedInteger(value, 0, 200, &options->volumePercent)) {
             *error = std::string("--volume wants a percentage from 0 to 200, not '") + value + "'";
             return false;
         }
         return true;
     }},
    {"--mute", nullptr, OptionValue::none, nullptr, "start with the sound muted (M turns it on)",
     nullptr, &ShowOptions::mute},
    {"--av-offset", nullptr, OptionValue::required, "MS",
     "show the picture MS milliseconds later than the sound (negative:\n"
     "earlier), -1000 to 1000; default: what [ and ] last set for the\n"
     "sound device",
     [](ShowOptions* options, const char* value, std::string* error) {
         if (!readBoundedInteger(value, -1000, 1000, &options->avOffsetMs)) {
             *error = std::string("--av-offset wants milliseconds from -1000 to 1000, not '") + value + "'";
             return false;
         }
         options->avOffsetGiven = true;
         return true;
     }},
    {"--audio-device", nullptr, OptionValue::required, "NAME", "play the sound on the output of that name",
     [](ShowOptions* options, const char* value, std::string*) {
         options->audioDevice = value;
         return true;
     }},
    {"--list-audio-devices", nullptr, OptionValue::none, nullptr, "print the names of the sound outputs, then exit",
     nullptr, &ShowOptions::listAudioDevices},
    {"--help", "-h", OptionValue::none, nullptr, "this text, then exit",
     nullptr, &ShowOptions::help},
    {"--version", nullptr, OptionValue::none, nullptr, "the version, then exit",
     nullptr, &ShowOptions::version},
};

const OptionTable<ShowOptions> showOptionRows = optionTable(showOptionTable);

}  // namespace

std::string showUsage()
{
    std::string text =
        "Usage: show [options]\n"
        "Plays the show: five scenes to the music, full screen, until the music ends.\n"
        "Keys: Escape or F12 leave, F2 saves the picture as screenNN.raw in the working folder.\n"
        "  Space pauses and resumes. Right: the next order; Left: the start of this one (pressed\n"
        "  again: the one before). Page Down / Page Up: the next / previous scene. Home: from\n"
        "  the start. M mutes, + and - turn the volume up and down, ] and [ show the picture\n"
        "  5 ms later / earlier (the A/V offset). F11: full screen or a window.\n"
        "\n";
    return text + optionHelp(showOptionRows);
}

bool parseShowOptions(int argc, const char* const* argv, ShowOptions* options,
                      std::string* error)
{
    *options = ShowOptions{};
    return parseOptions(showOptionRows, argc, argv, 1, options, error);
}
