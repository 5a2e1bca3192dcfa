// Controls of the headless platform backend (platform/headless_platform.cpp): an OSMesa GL
// context at the picture size, no window system, and a tick counter that the caller drives.
// Tests and off-line programs use these to script time and to read the picture back.
#pragma once

#include <cstdint>

// The tick counter: starts at 0 and moves only when told to, unless a source is installed.
void headlessSetTicks(std::uint32_t ticks);
void headlessAdvanceTicks(std::uint32_t milliseconds);
// When set, tickCount() returns what this function returns (it may advance a script).
void headlessSetTickSource(std::uint32_t (*source)());
// When set (the default), sleepMilliseconds only advances the scripted ticks.
void headlessSetInstantSleep(bool instant);

// What presentationDelaySeconds() returns (0 unless set): a screen that shows a picture this
// long after its swap returns, as the browser does.
void headlessSetPresentationDelay(double seconds);

// Makes a picture-sized GL context current without any window: for tests of GL code.
// Returns false when OSMesa cannot make one.
bool headlessMakeGlContext(int width = 640, int height = 480);
// The largest picture the off-screen GL can draw (its framebuffer and viewport limits), found
// with a context of its own. False when no context can be made.
bool headlessLargestPicture(int* width, int* height);
// The last picture swapped (or, with no swap yet, the current one): RGBA rows bottom-up.
const unsigned char* headlessPixels();
int headlessSwapCount();
// When set, called at every swap with the picture just swapped (RGBA rows bottom-up), after
// it has been copied: off-line programs grab frames and move their clock here.
void headlessSetSwapHook(void (*hook)(const unsigned char* rgba, int width, int height));
// Lets a test make one of the GL context steps fail: 1 choose, 2 set, 3 create, 4 make current.
// As with a real window system, a context can only be made on a window whose pixel format was
// set, so a failed step makes the later ones fail too.
void headlessFailGlStep(int step);
// Error boxes shown so far, newest last, for tests.
int headlessErrorBoxCount();
const char* headlessLastErrorBox();
// The text of box `index` (0 is the first shown), or "" when there is none.
const char* headlessErrorBox(int index);
// A native event (a key or a close request from the window system) for the show's window,
// delivered at the next pump as the real backend delivers its events.
void headlessQueueNativeEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
