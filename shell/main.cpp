// The show's entry: the command line, then everything happens in showMain. With --stats the
// frame statistics of each scene go to stderr when the show ends; --start begins it part-way.
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/assets.h"
#include "music/music.h"
#include "shell/controls.h"
#include "shell/framestats.h"
#include "shell/options.h"
#include "shell/programname.h"
#include "shell/shell.h"
#include "shell/showstart.h"
#include "showversion.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

// Whether the sound system has an output of that name.
bool audioDeviceExists(const char* wanted)
{
    struct Search {
        const char* wanted;
        bool found;
    } search{wanted, false};
    musicListDevices(
        [](const char* name, void* context) {
            auto* s = static_cast<Search*>(context);
            s->found = s->found || std::strcmp(name, s->wanted) == 0;
        },
        &search);
    return search.found;
}

// The program's exit code; in the browser the page is told of the end as well (its end screen),
// a wrong option included.
int ended(int exitCode)
{
#ifdef __EMSCRIPTEN__
    EM_ASM({ if (Module['showEnded']) Module['showEnded']($0); }, exitCode);
#endif
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (!parseShowOptions(argc, argv, &showOptions, &error)) {
        std::fprintf(stderr, "show: %s\nTry 'show --help' for the options.\n", error.c_str());
        return ended(2);
    }
    if (showOptions.help) {
        std::fputs(usageNaming(showUsage(), "show", programName(argv[0], "show")).c_str(), stdout);
        return 0;
    }
    if (showOptions.version) {
        printVersionLine(programName(argv[0], "show"));
        return 0;
    }
    openModelReaderLog(showOptions.verbose);
    if (showOptions.listAudioDevices) {
        if (!musicListDevices([](const char* name, void*) { std::printf("%s\n", name); }, nullptr)) {
            std::fprintf(stderr, "show: the sound system cannot be asked for its outputs\n");
            return 1;
        }
        return 0;
    }
    if (showOptions.audioDevice != nullptr && !audioDeviceExists(showOptions.audioDevice)) {
        std::fprintf(stderr, "show: no sound output is called '%s'; the outputs are:\n",
                     showOptions.audioDevice);
        musicListDevices([](const char* name, void*) { std::fprintf(stderr, "  %s\n", name); }, nullptr);
        return 2;
    }
    setViewerControls();
    enterDataFolder(showOptions);
#ifndef __EMSCRIPTEN__
    // A start the show never reaches is a wrong option, said before any window opens.
    if (showOptions.startGiven && !showReachesStart(showOptions.start, &error)) {
        std::fprintf(stderr, "show: --start: %s\n", error.c_str());
        return 2;
    }
#endif
    frameStatsWanted = showOptions.stats;
#ifdef __EMSCRIPTEN__
    // The page's still=WHEN: only the picture of that moment is wanted.
    if (showOptions.startGiven && EM_ASM_INT({ return Module['showStill'] ? 1 : 0; }))
        showOptions.start.still = true;
#endif
    if (showOptions.startGiven)
        startShowAt(showOptions.start);
    const int exitCode = showMain();
    keepViewerOffset();
    printFrameStats();
    return ended(exitCode);
}
