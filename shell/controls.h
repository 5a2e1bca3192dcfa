// The viewer's controls while the show plays (shell/controls.cpp, docs/controls.md): pause, seeks
// to an order or a scene, the sound's volume, mute, the A/V offset and full screen, each with a
// short note at the bottom of the picture.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Volume steps of + and -, the A/V offset's of [ and ], and how long a note shows.
constexpr int volumeStepPercent = 10;
constexpr int maxVolumePercent = 200;
constexpr int offsetStepMs = 5;
constexpr int maxOffsetMs = 1000;
constexpr std::uint32_t noteShowMs = 1500;
constexpr std::uint32_t noteFadeMs = 500;
// A second press of Left or Page Up within this long goes one further back.
constexpr std::uint32_t againWithinMs = 1500;

// What the viewer has set, and what the controls are doing.
struct ViewerControls {
    bool paused = false;
    bool muted = false;
    int volumePercent = 100;
    int offsetMs = 0;         // positive: the picture later
    bool fullScreen = true;   // the show's window covers the screen
    bool loop = false;        // --loop: at the end the show starts again
    // The note at the bottom of the picture and when it was set (tickCount()).
    char note[64] = "";
    std::uint32_t noteTick = 0;
    bool noteShowing = false;
    // The last seek, for a second press of the same key and for seeks pressed fast: the order
    // it went to, which key, when.
    std::uint32_t seekOrder = 0;
    MessageWParam seekKey = 0;
    std::uint32_t seekTick = 0;
    bool seekRecent = false;
    // Where the show starts again once the running scene has ended (restartWanted).
    std::uint32_t restartOrder = 0;
    bool screenshotWanted = false;  // F2 while a note shows: taken before the note is drawn
};
extern ViewerControls viewerControls;

// A key pressed in the show's window; true when it is one of the controls. Auto-repeats of the
// seek keys are dropped: a key held down seeks once.
bool handleControlKey(MessageWParam key, MessageLParam flags);
// Hands the music layer the volume and offset set (at start and after each change).
void applyViewerSettings();
// Draws the note over the frame while it shows (never for off-line programs, which swap every
// frame); first takes an F2 picture asked for while it showed.
void drawControlNote();
// After the scene chain has ended: true when the show is to play again, from the order a seek
// asked for (or from the start, with --loop at the end); everything is then set for it.
bool restartShowIfWanted(bool chainEnded);
