// The page's player bar (web/index.html) and the viewer's controls: what the page may ask of the
// show, and what it reads to draw the bar. Only in the browser build. The page calls these while
// the show waits for the browser (a swap or a sleep); the frame loop sees what they set at its
// next frame, as it sees a key.
#include "shell/controls.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <GL/gl.h>

#include <vector>

#include "loop/frameloop.h"
#include "render/render.h"
#include "shell/showstart.h"

namespace {

EM_JS(int, showSeekPicturesWanted, (), {
    return Module['showSeekPictures'] ? 1 : 0;
});

// Hands the picture (RGBA rows, bottom row first) to the page.
EM_JS(void, showSeekPictureReady, (const unsigned char* rgba, int width, int height), {
    if (Module['showSeekPicture'])
        Module['showSeekPicture'](HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});

// Seeks arrived: their first frame drawn.
int seeksArrived = 0;

}  // namespace

void offerSeekPicture()
{
    if (!viewerControls.seekFramePending)
        return;
    viewerControls.seekFramePending = false;
    seeksArrived += 1;
    if (!showSeekPicturesWanted())
        return;
    std::vector<unsigned char> rgba(std::size_t(displayWidth) * std::size_t(displayHeight) * 4);
    glReadPixels(0, 0, displayWidth, displayHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    showSeekPictureReady(rgba.data(), displayWidth, displayHeight);
}

extern "C" {

// A seek to `seconds` from the show's start (the timeline clicked).
EMSCRIPTEN_KEEPALIVE void showWebSeek(double seconds)
{
    if (frameLoop.window != 0)
        seekToMoment(seconds);
}

// The volume slider: 0 to 200 percent.
EMSCRIPTEN_KEEPALIVE void showWebSetVolume(int percent)
{
    if (frameLoop.window != 0)
        setVolumePercent(percent);
}

// What the bar shows: 0 paused (or waiting for a key), 1 the volume in percent, 2 muted, 3 the
// A/V offset in ms, 4 the moment shown in seconds, 5 the show's length in seconds, 6 to 10 when
// each scene starts (negative: unknown), 11 a seek is on its way (the frames fast-forward), 12
// the order shown, 13 a note shows over the picture, 14 the seeks arrived (their first frame
// drawn; the page's seekpictures numbers its pictures so), 20 + N when order N starts (negative:
// never).
EMSCRIPTEN_KEEPALIVE double showWebState(int what)
{
    const ViewerControls& c = viewerControls;
    switch (what) {
    case 0:
        return c.paused || c.waitingForKey ? 1.0 : 0.0;
    case 1:
        return c.volumePercent;
    case 2:
        return c.muted ? 1.0 : 0.0;
    case 3:
        return c.offsetMs;
    case 4:
        return shownMomentSeconds();
    case 5:
        return seekableShowSeconds();
    case 11:
        return frameLoop.restartWanted || showStartPending() ? 1.0 : 0.0;
    case 12:
        return frameLoop.position.order;
    case 13:
        return c.noteShowing ? 1.0 : 0.0;
    case 14:
        return seeksArrived;
    default:
        if (what >= 20 && what < 20 + 0x10000)
            return showOrderSeconds(std::uint32_t(what - 20), 0);
        return what >= 6 && what < 6 + showSceneCount ? sceneStartSeconds(what - 6) : -1.0;
    }
}

}  // extern "C"

#else

void offerSeekPicture()
{
    viewerControls.seekFramePending = false;
}

#endif  // __EMSCRIPTEN__
