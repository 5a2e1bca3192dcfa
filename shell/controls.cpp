// The viewer's controls (shell/controls.h). A seek starts the scene chain again and fast-forwards
// it to the start of the order asked for, as `show --start ORDER:0` does, so the picture after it
// is the very frame an uninterrupted run shows there; the music is stopped meanwhile and moved
// there on arrival. A pause asks the music layer to hold; the frame loop stands still while it
// does (loop/frameloop.h).
#include "shell/controls.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "loop/frameloop.h"
#include "music/music.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "shell/showstart.h"

ViewerControls viewerControls;

namespace {

// The orders each scene of the chain starts at (its first frame is the cut).
constexpr std::uint32_t sceneStartOrders[] = {0, 4, 6, 7, 8};
constexpr int sceneCount = sizeof sceneStartOrders / sizeof sceneStartOrders[0];
// A seek past the last order: the show ends (or, with --loop, starts again).
constexpr std::uint32_t pastTheEnd = 0xFFFFFFFFu;

int sceneOfOrder(std::uint32_t order)
{
    int scene = 0;
    while (scene + 1 < sceneCount && sceneStartOrders[scene + 1] <= order)
        ++scene;
    return scene;
}

void setNote(const char* text)
{
    ViewerControls& c = viewerControls;
    std::snprintf(c.note, sizeof c.note, "%s", text);
    c.noteTick = tickCount();
    c.noteShowing = true;
}

void noteVolume()
{
    char text[64];
    if (viewerControls.muted)
        std::snprintf(text, sizeof text, "MUTED");
    else
        std::snprintf(text, sizeof text, "VOLUME %d%%", viewerControls.volumePercent);
    setNote(text);
}

// Asks the running scene to end so that the chain starts again at `order`.
void seekTo(std::uint32_t order, MessageWParam key)
{
    ViewerControls& c = viewerControls;
    c.seekOrder = order;
    c.seekKey = key;
    c.seekTick = tickCount();
    c.seekRecent = true;
    c.restartOrder = order;
    c.restartSeconds = -1.0;
    frameLoop.restartWanted = true;
    char text[64];
    if (order == pastTheEnd)
        std::snprintf(text, sizeof text, "END");
    else
        std::snprintf(text, sizeof text, "SCENE %d  ORDER %u", sceneOfOrder(order) + 1, order);
    setNote(text);
}

void seek(MessageWParam key)
{
    ViewerControls& c = viewerControls;
    // Keys pressed in quick succession count from where the last one went, not from where the
    // fast-forward has got to.
    const bool again = c.seekRecent && tickCount() - c.seekTick < againWithinMs;
    const std::uint32_t base = again ? c.seekOrder : frameLoop.position.order;
    if (base == pastTheEnd)
        return;
    const int scene = sceneOfOrder(base);
    std::uint32_t target = base;
    if (key == keyRight) {
        target = base + 1;
    } else if (key == keyLeft) {
        target = again && base > 0 ? base - 1 : base;
    } else if (key == keyPageDown) {
        target = scene + 1 < sceneCount ? sceneStartOrders[scene + 1] : pastTheEnd;
    } else if (key == keyPageUp) {
        target = sceneStartOrders[again && scene > 0 ? scene - 1 : scene];
    } else {
        target = 0;
    }
    if (target != pastTheEnd && !showSongHasOrder(target))
        target = pastTheEnd;
    seekTo(target, key);
}

#ifndef __EMSCRIPTEN__
void toggleFullScreen()
{
    ViewerControls& c = viewerControls;
    if (c.fullScreen) {
        restoreDisplayMode();
        c.fullScreen = !setWindowedMode(frameLoop.window, showOptions.windowWidth, showOptions.windowHeight);
    } else {
        c.fullScreen = changeDisplayMode(frameLoop.window, displayWidth, displayHeight);
    }
    setNote(c.fullScreen ? "FULL SCREEN" : "WINDOW");
}
#endif

// A 5 x 7 pixel font for the notes: one row a byte, the leftmost pixel in bit 4.
struct Glyph {
    char c;
    unsigned char rows[7];
};
constexpr Glyph glyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'K', {17, 18, 20, 24, 20, 18, 17}},
    {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
    {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'%', {24, 25, 2, 4, 8, 19, 3}},
    {'+', {0, 4, 4, 31, 4, 4, 0}},       {'-', {0, 0, 0, 31, 0, 0, 0}},
    {'/', {1, 1, 2, 4, 8, 16, 16}},      {':', {0, 12, 12, 0, 12, 12, 0}},
};

const Glyph* glyphOf(char c)
{
    for (const Glyph& g : glyphs)
        if (g.c == c)
            return &g;
    return nullptr;
}

}  // namespace

bool handleControlKey(MessageWParam key, MessageLParam flags)
{
    ViewerControls& c = viewerControls;
    const bool repeat = (flags & keyRepeatFlag) != 0;
    // --wait: any key starts the show.
    if (c.waitingForKey && !repeat) {
        c.waitingForKey = false;
        c.paused = false;
        musicPause(false);
        setNote("PLAYING");
        return true;
    }
    switch (key) {
    case keySpace:
        if (repeat)
            return true;
        c.paused = !c.paused;
        musicPause(c.paused);
        setNote(c.paused ? "PAUSED" : "PLAYING");
        return true;
    case keyRight:
    case keyLeft:
    case keyPageDown:
    case keyPageUp:
    case keyHome:
        if (!repeat)
            seek(key);
        return true;
    case 'M':
        if (repeat)
            return true;
        c.muted = !c.muted;
        applyViewerSettings();
        noteVolume();
        return true;
    case keyPlus:
    case keyPadPlus:
    case keyMinus:
    case keyPadMinus: {
        const int step = key == keyPlus || key == keyPadPlus ? volumeStepPercent : -volumeStepPercent;
        c.volumePercent = std::max(0, std::min(maxVolumePercent, c.volumePercent + step));
        c.muted = false;
        applyViewerSettings();
        noteVolume();
        return true;
    }
    case keyOpenBracket:
    case keyCloseBracket: {
        const int step = key == keyCloseBracket ? offsetStepMs : -offsetStepMs;
        c.offsetMs = std::max(-maxOffsetMs, std::min(maxOffsetMs, c.offsetMs + step));
        c.offsetChanged = true;
        applyViewerSettings();
#ifdef __EMSCRIPTEN__
        // A page may be closed at any time: the offset is kept as it changes.
        keepViewerOffset();
#endif
        char text[64];
        std::snprintf(text, sizeof text, "A/V OFFSET %+d MS", c.offsetMs);
        setNote(text);
        return true;
    }
    case keyF11:
#ifdef __EMSCRIPTEN__
        // The page's own: a browser goes full screen only in answer to the key itself.
        return false;
#else
        if (!repeat)
            toggleFullScreen();
        return true;
#endif
    default:
        return false;
    }
}

void seekToMoment(double seconds)
{
    ViewerControls& c = viewerControls;
    const double length = seekableShowSeconds();
    if (length < 0.0)
        return;
    if (!(seconds >= 0.0))
        seconds = 0.0;
    if (seconds >= length) {
        seekTo(pastTheEnd, 0);
        return;
    }
    const std::uint32_t order = showOrderAt(seconds);
    seekTo(order, 0);
    c.restartSeconds = seconds;
    // Another key pressed soon after counts from this order.
    c.seekOrder = order;
}

void setVolumePercent(int percent)
{
    ViewerControls& c = viewerControls;
    c.volumePercent = std::max(0, std::min(maxVolumePercent, percent));
    c.muted = false;
    applyViewerSettings();
    noteVolume();
}

double sceneStartSeconds(int scene)
{
    return scene >= 0 && scene < sceneCount ? showOrderSeconds(sceneStartOrders[scene], 0) : -1.0;
}

double shownMomentSeconds()
{
    return showOrderSeconds(frameLoop.position.order, frameLoop.position.row);
}

void setViewerControls()
{
    ViewerControls& c = viewerControls;
    const ShowOptions& o = showOptions;
    c.loop = o.loop;
    c.volumePercent = o.volumePercent;
    c.muted = o.mute;
    c.fullScreen = !o.windowed;
    c.offsetMs = 0;
    if (o.avOffsetGiven)
        c.offsetMs = o.avOffsetMs;
    else
        loadStoredOffset(o.audioDevice, &c.offsetMs);
    musicUseDevice(o.audioDevice);
}

void keepViewerOffset()
{
    if (viewerControls.offsetChanged)
        saveStoredOffset(showOptions.audioDevice, viewerControls.offsetMs);
}

void startWaiting()
{
    ViewerControls& c = viewerControls;
    if (!showOptions.wait)
        return;
    c.waitingForKey = true;
    c.paused = true;
    musicPause(true);
    setNote("PRESS A KEY");
}

void applyViewerSettings()
{
    const ViewerControls& c = viewerControls;
    musicSetVolume(c.muted ? 0.0 : c.volumePercent / 100.0);
    musicSetPictureOffset(c.offsetMs / 1000.0);
}

void drawControlNote()
{
    ViewerControls& c = viewerControls;
    if (c.screenshotWanted) {
        c.screenshotWanted = false;
        screenshotCounter += 1;
        saveScreenshot();
    }
    if (!c.noteShowing || frameLoop.swapEveryFrame)
        return;
    const std::uint32_t age = tickCount() - c.noteTick;
    if (age >= noteShowMs) {
        c.noteShowing = false;
        return;
    }
    const float alpha = age + noteFadeMs > noteShowMs ? float(noteShowMs - age) / float(noteFadeMs) : 1.0f;
    // Pixels of the font: about 1/160 of the picture's height each.
    const int dot = std::max(1, int(displayHeight / 160));
    int length = 0;
    while (c.note[length] != '\0')
        ++length;
    const int width = (length * 6 - 1) * dot;
    const int x0 = (displayWidth - width) / 2;
    const int y0 = displayHeight - 16 * dot;  // top of the text, counted from the top

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // x 0..displayWidth across, y 0..displayHeight down (what glOrtho would make; the browser's
    // GL has no glOrtho).
    const GLfloat across[16] = {2.0f / float(displayWidth), 0, 0, 0, 0, -2.0f / float(displayHeight), 0, 0,
                                0, 0, -1, 0, -1, 1, 0, 1};
    glLoadMatrixf(across);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const auto quad = [](int left, int top, int right, int bottom) {
        glVertex2i(left, top);
        glVertex2i(right, top);
        glVertex2i(right, bottom);
        glVertex2i(left, bottom);
    };
    glColor4f(0.0f, 0.0f, 0.0f, 0.6f * alpha);
    glBegin(GL_QUADS);
    quad(x0 - 3 * dot, y0 - 3 * dot, x0 + width + 3 * dot, y0 + 10 * dot);
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glBegin(GL_QUADS);
    for (int i = 0; i < length; ++i) {
        const Glyph* g = glyphOf(c.note[i]);
        if (g == nullptr)
            continue;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                if ((g->rows[row] >> (4 - column) & 1) == 0)
                    continue;
                const int x = x0 + (i * 6 + column) * dot, y = y0 + row * dot;
                quad(x, y, x + dot, y + dot);
            }
    }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

bool restartShowIfWanted(bool chainEnded)
{
    ViewerControls& c = viewerControls;
    std::uint32_t order = c.restartOrder;
    double seconds = c.restartSeconds;
    c.restartSeconds = -1.0;
    if (frameLoop.restartWanted) {
        frameLoop.restartWanted = false;
    } else if (chainEnded && c.loop) {
        order = 0;
        seconds = -1.0;
    } else {
        return false;
    }
    if (order == pastTheEnd) {
        if (!c.loop)
            return false;
        order = 0;
        seconds = -1.0;
    }
    c.seekOrder = order;
    c.seekFramePending = true;
    // A seek plays on: a pause ends with it.
    if (c.paused) {
        c.paused = false;
        musicPause(false);
    }
    // The show as at its start: the shared random numbers, the GL states, the loop's record.
    showRandomState = 1;
    initGlState();
    frameLoop.scenesEntered = 0;
    frameLoop.lookAhead.chainRestarted();
    frameLoop.blankShown = false;
    frameLoop.nextSceneWarmed = false;
    musicStop();
    // A moment within the first frame is the start.
    if (seconds >= 0.0 && seconds * 60.0 < 1.0) {
        seconds = -1.0;
        order = 0;
    }
    if (seconds >= 0.0) {
        startShowForSeekAt(seconds);
    } else {
        if (order == 0)
            musicSeek(frameLoop.music, 0.0);
        startShowForSeek(order);
    }
    frameLoop.sceneClock.startTick = tickCount();
    return true;
}
