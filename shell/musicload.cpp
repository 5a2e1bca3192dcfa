// The calls into the music layer made at startup: read the module from the archive, open the
// sound output (falling back to the silent device), load the module, and once the viewer has
// asked for the show (waitForViewer: at once but in the browser) start it. The module may be
// read and its loading begun first (beginLoadingMusic), on a thread of its own (the music layer's
// calls are safe from any thread) while the window and GL context are made.
#include <cstdio>
#include <cstdlib>
#include <string>
#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

#include "assets/assets.h"
#include "shell/shell.h"
#include "shell/showstart.h"

namespace {

// The loading begun by beginLoadingMusic.
struct EarlyLoad {
    bool begun = false;
    bool found = false;  // the module was in the archive
    std::string problem;  // else why not (archiveReadProblem)
    MusicHandle handle = 0;
#if !defined(__EMSCRIPTEN__)
    std::thread thread;
#else
    // The browser's music layer hands a module to its worker only once the output is open: the
    // module read here is loaded by loadMusic after musicInit.
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
#endif
};
EarlyLoad early;

// Loads the module read into `data` (freed here); 0 when it is not one.
MusicHandle loadModule(unsigned char* data, std::uint32_t size)
{
    const MusicHandle handle = musicLoad(data, size);
    std::free(data);
    return handle;
}

}  // namespace

void beginLoadingMusic()
{
    early = EarlyLoad{};
    early.begun = true;
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    // The archive's reader is not to be shared between threads: read here.
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    early.found = data != nullptr;
    if (data == nullptr) {
        early.problem = archiveReadProblem();
        return;
    }
#if !defined(__EMSCRIPTEN__)
    early.thread = std::thread([data, size] { early.handle = loadModule(data, size); });
#else
    early.data = data;
    early.size = size;
#endif
}

void abandonMusicLoading()
{
    if (!early.begun)
        return;
#if !defined(__EMSCRIPTEN__)
    if (early.thread.joinable())
        early.thread.join();
#else
    std::free(early.data);
#endif
    if (early.handle != 0)
        musicFree(early.handle);
    early = EarlyLoad{};
}

void loadMusic()
{
    bool found = false;
    MusicHandle handle = 0;
    std::string problem;
    // A module read but not yet loaded: loaded once the output is open.
    unsigned char* unloaded = nullptr;
    std::uint32_t unloadedSize = 0;
    const bool readEarly = early.begun;
    if (early.begun) {
#if !defined(__EMSCRIPTEN__)
        if (early.thread.joinable())
            early.thread.join();
#else
        unloaded = early.data;
        unloadedSize = early.size;
#endif
        found = early.found;
        handle = early.handle;
        problem = early.problem;
        early = EarlyLoad{};
    } else {
        readArchiveEntry(&unloaded, &unloadedSize, musicEntryName, showArchivePath, "");
        found = unloaded != nullptr;
    }
    if (!found)
        reportMissingAsset(musicEntryName, showArchivePath, readEarly ? problem.c_str() : nullptr);

    if (musicInit(musicDefaultDevice, 44100) < 0) {
        std::fprintf(stderr, "show: no sound device; the music plays on in silence\n");
        musicInit(musicSilentDevice, 44100);
    }

    if (unloaded != nullptr)
        handle = loadModule(unloaded, unloadedSize);
    if (found) {
        frameLoop.music = handle;
        if (frameLoop.music == 0)
            std::fprintf(stderr, "show: %s in %s is not a module that can be played\n",
                         musicEntryName, showArchivePath);
    }
    // Everything before this needs no viewer: in the browser it runs behind the start screen,
    // so that the click only starts the sound and the frames.
    waitForViewer();
    // A show that starts part-way starts the output when it gets there.
    if (!showStartPending())
        musicStart();
    musicPlay(frameLoop.music);
}
