// The calls into the music layer made at startup: read the module from the archive, open the
// sound output (falling back to the silent device), load the module, and once the viewer has
// asked for the show (waitForViewer: at once but in the browser) start it.
#include <cstdio>
#include <cstdlib>

#include "assets/assets.h"
#include "shell/shell.h"
#include "shell/showstart.h"

void loadMusic()
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    if (data == nullptr)
        reportMissingAsset(musicEntryName, showArchivePath);

    if (musicInit(musicDefaultDevice, 44100) < 0) {
        std::fprintf(stderr, "show: no sound device; the music plays on in silence\n");
        musicInit(musicSilentDevice, 44100);
    }

    if (data != nullptr) {
        frameLoop.music = musicLoad(data, size);
        std::free(data);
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
