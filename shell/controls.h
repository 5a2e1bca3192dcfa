// The viewer's controls while the show plays (shell/controls.cpp, docs/controls.md): pause, seeks
// to an order or a scene, the sound's volume, mute, the A/V offset and full screen, each with a
// short note at the bottom of the picture.
#pragma once

#include <cstdint>
#include <string>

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
    // Where the show starts again once the running scene has ended (restartWanted): the start
    // of restartOrder, or with restartSeconds 0 or more that moment (the page's timeline).
    std::uint32_t restartOrder = 0;
    double restartSeconds = -1.0;
    bool screenshotWanted = false;  // F2 while a note shows: taken before the note is drawn
    bool waitingForKey = false;     // --wait: paused until a key is pressed
    bool offsetChanged = false;     // [ or ] was pressed: the offset is kept for the device
    bool seekFramePending = false;  // a seek's first frame is still to be drawn
};
extern ViewerControls viewerControls;

// A key pressed in the show's window; true when it is one of the controls. Auto-repeats of the
// seek keys are dropped: a key held down seeks once.
bool handleControlKey(MessageWParam key, MessageLParam flags);
// The page's player bar (shell/webcontrols.cpp): a seek to a moment of the show, `seconds` from
// its start (past its end: the end, as a seek past the last order); the volume set outright (it
// also ends a mute); the moment the frames stand at, in seconds (negative when unknown).
void seekToMoment(double seconds);
void setVolumePercent(int percent);
double shownMomentSeconds();
// When each of the five scenes starts, in seconds (negative when unknown).
constexpr int showSceneCount = 5;
double sceneStartSeconds(int scene);
// In the browser, with the page's seekpictures: the first frame drawn after a seek (before the
// note over it) handed to the page (shell/webcontrols.cpp); nothing elsewhere.
void offerSeekPicture();
// Hands the music layer the volume and offset set (at start and after each change).
void applyViewerSettings();
// --wait: pauses the show at its first picture until a key is pressed.
void startWaiting();
// Draws the note over the frame while it shows (never for off-line programs, which swap every
// frame); first takes an F2 picture asked for while it showed.
void drawControlNote();
// Sets the controls from the command line (shell/options.h): the offset kept for the sound
// device unless --av-offset gives one. Call before showMain.
void setViewerControls();
// Keeps the offset for the sound device when [ or ] changed it. Call after showMain.
void keepViewerOffset();
// Where the offsets are kept: $XDG_CONFIG_HOME (else ~/.config), on Windows %APPDATA%, then
// zolda-qvx/av-offsets.txt; empty when neither is known.
std::string offsetStorePath();
// The offset kept for `device` (nullptr: the default output); false when none is kept or the
// file cannot be used (said in one line on stderr).
bool loadStoredOffset(const char* device, int* offsetMs);
// Keeps `offsetMs` for `device`, the other devices' kept as they are; false when it cannot be
// written (said in one line). A damaged file is not written over.
bool saveStoredOffset(const char* device, int offsetMs);
// After the scene chain has ended: true when the show is to play again, from the order a seek
// asked for (or from the start, with --loop at the end); everything is then set for it.
bool restartShowIfWanted(bool chainEnded);
