// The platform layer: one window, its GL context, a window-message queue, message boxes, the
// cursor and a millisecond tick counter. The show is written against a window-procedure model:
// messages are posted or sent to the window, read one at a time by the running scene and
// dispatched to the registered window procedure, whose default processing turns a close into
// the window's destruction.
//
// Two backends implement the native half (window, GL, events, ticks): platform/sdl_platform.cpp
// for the real show, platform/headless_platform.cpp (OSMesa, scripted ticks, no window system)
// for tests and off-line programs. The queue itself (platform/queue.cpp) is shared by both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Window handles count from 1; 0 is "no window".
using WindowHandle = std::uint32_t;
using GlContextHandle = std::uint32_t;
using MessageResult = std::intptr_t;
using MessageWParam = std::uintptr_t;
using MessageLParam = std::intptr_t;

using WindowProcedure = MessageResult (*)(WindowHandle window, std::uint32_t message,
                                          MessageWParam wParam, MessageLParam lParam);

// Message numbers, as the window procedure sees them.
constexpr std::uint32_t msgDestroy = 0x0002;
constexpr std::uint32_t msgClose = 0x0010;
constexpr std::uint32_t msgQuit = 0x0012;
constexpr std::uint32_t msgKeyDown = 0x0100;
constexpr std::uint32_t msgKeyUp = 0x0101;
constexpr std::uint32_t msgChar = 0x0102;
constexpr std::uint32_t msgSysKeyDown = 0x0104;
constexpr std::uint32_t msgSysKeyUp = 0x0105;
constexpr std::uint32_t msgSysChar = 0x0106;
constexpr std::uint32_t msgSysCommand = 0x0112;

// wParam of msgSysCommand that asks for a close (what Alt+F4 turns into).
constexpr MessageWParam sysCommandClose = 0xF060;

// Virtual-key codes carried in wParam of key messages.
constexpr MessageWParam keyEscape = 27;
constexpr MessageWParam keyF2 = 113;
constexpr MessageWParam keyF4 = 115;
constexpr MessageWParam keyF12 = 123;
constexpr MessageWParam keyAlt = 18;
// The viewer's controls (shell/controls.cpp).
constexpr MessageWParam keySpace = 32;
constexpr MessageWParam keyPageUp = 33;
constexpr MessageWParam keyPageDown = 34;
constexpr MessageWParam keyHome = 36;
constexpr MessageWParam keyLeft = 37;
constexpr MessageWParam keyRight = 39;
constexpr MessageWParam keyF11 = 122;
constexpr MessageWParam keyPadPlus = 107;
constexpr MessageWParam keyPadMinus = 109;
constexpr MessageWParam keyPlus = 187;    // the main keyboard's = / + key
constexpr MessageWParam keyMinus = 189;   // the main keyboard's - key
constexpr MessageWParam keyOpenBracket = 219;
constexpr MessageWParam keyCloseBracket = 221;

// lParam bit 29 of a key message: Alt was held (a system key).
constexpr MessageLParam keyAltDownFlag = MessageLParam(1) << 29;
// lParam bit 30 of a key message: the key was already down (an auto-repeat).
constexpr MessageLParam keyRepeatFlag = MessageLParam(1) << 30;

struct Message {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    MessageWParam wParam = 0;
    MessageLParam lParam = 0;
};

// --- Window class and window ---------------------------------------------------------------
// Registering a class name twice fails; a window can only be made from a registered class.
bool registerWindowClass(const char* className, WindowProcedure procedure);
// A borderless window of the given client size covering the desktop where the backend can
// (see platform/sdl_platform.cpp). Returns 0 on failure.
WindowHandle createWindow(const char* className, const char* title, int width, int height);
void showWindow(WindowHandle window);
void setFocus(WindowHandle window);
// True while the window exists (between createWindow and the end of its destruction).
bool isWindow(WindowHandle window);
// Sends msgDestroy to the window procedure, then removes the window. False for no window.
bool destroyWindow(WindowHandle window);

// --- Message queue --------------------------------------------------------------------------
// Appends a message; false when the window does not exist (window 0 posts a thread message).
bool postMessage(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                 MessageLParam lParam);
// Calls the window procedure at once and returns its result; 0 for a window that is gone.
MessageResult sendMessage(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                          MessageLParam lParam);
// Marks the queue so that the quit message is read once no other message is waiting.
void postQuitMessage(int exitCode);
// Reports the next message without removing it; false when the queue is empty. Native events
// (keys, close requests, signals) are gathered into the queue first.
bool peekMessage(Message* message);
// Gathers native events into the queue, removing none, and tells whether a waiting message
// passes `test` (the quit message is not looked at). For the start-up, which reads no message
// but looks whether the viewer has asked to leave.
bool messageWaiting(bool (*test)(const Message& message));
// Removes and returns the next message, waiting for one if the queue is empty. Returns 0 for
// the quit message, 1 for any other.
int getMessage(Message* message);
// Adds the character messages that a key message implies (none are used by the show).
void translateMessage(const Message* message);
// Calls the procedure of the message's window; 0 when the window is gone or none is named.
MessageResult dispatchMessage(const Message* message);
// Default processing: msgClose destroys the window; msgSysKeyDown of F4 becomes a close
// system command, which becomes msgClose; everything else returns 0.
MessageResult defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     MessageWParam wParam, MessageLParam lParam);
// Exit code given to postQuitMessage, or 0 when none was posted.
int quitExitCode();

// --- Display --------------------------------------------------------------------------------
// Full screen for the window at the given picture size. Does not switch the physical mode:
// the picture is drawn at width × height and scaled to the screen when the buffers swap.
// False when this is impossible; the show then runs in a plain window at the top left.
bool changeDisplayMode(WindowHandle window, int width, int height);
void restoreDisplayMode();
// A window with a frame of the given size instead of full screen; the picture is scaled into
// it with its 4:3 aspect kept. False when the backend cannot.
bool setWindowedMode(WindowHandle window, int width, int height);

// The picture the GL context draws into, set before the context is made: width × height pixels
// (the window's own picture size when never set), with `samples` samples a pixel where the GL
// offers multisampling (1: none). The window shows it scaled to fit, its aspect kept.
void setPictureSize(WindowHandle window, int width, int height, int samples);
// The window's drawable size in pixels as it is now (full screen: the screen's); false when
// unknown.
bool windowDrawableSize(WindowHandle window, int* width, int* height);
// Changes the size of the picture once the GL context is made (current), samples kept, and sets
// the viewport to it; what was drawn is lost, what is on screen stays until the next swap. False
// where the picture cannot change size (it keeps the one it has).
bool resizePicture(WindowHandle window, int width, int height);
// The refresh rate of the display the window is on, in hertz; 0 when none is reported.
double displayRefreshRate(WindowHandle window);

// --- GL context -----------------------------------------------------------------------------
// The steps of making a GL context, each of which can fail on its own.
// Returns a pixel format number, 0 when none fits.
int choosePixelFormat(WindowHandle window, int colourBits, int depthBits, bool doubleBuffer);
bool setPixelFormat(WindowHandle window, int format);
GlContextHandle createGlContext(WindowHandle window);
bool makeCurrent(WindowHandle window, GlContextHandle context);
void deleteGlContext(GlContextHandle context);
// Shows the picture drawn since the last swap. No effect without a current context.
void swapBuffers(WindowHandle window);
// How long after swapBuffers returns the picture it showed is on the screen, in seconds, as
// now known. 0 where the picture is on its way when the swap returns (SDL, headless); in the
// browser the swap hands control back until the next animation frame, and the browser puts the
// canvas on the screen later still.
double presentationDelaySeconds();
// Whether a picture drawn stays off the screen until its swap. Not in the browser: it shows the
// canvas at its next rendering step whenever the program hands control back (a sleep does), so
// a frame that must not be seen before a moment is waited for awake there.
bool pictureWaitsForSwap();
// Whether a frame's drawing is waited for before its swap. In the browser: its GL draws apart
// from the program, after the calls have returned, and the swap waits for the browser's next
// frame, so that without the wait a frame's drawing would be counted in its swap, and a frame
// held for its row (whose drawing is waited for) would swap faster than the frames the swap's
// time is learned from. Not for SDL and headless, whose swap is the picture's last step.
bool finishesDrawingBeforeSwap();

// --- Everything else ------------------------------------------------------------------------
// A modal error box with one OK button, also written to stderr (a box cannot show without a
// display).
void showErrorBox(const char* text, const char* caption);
void showCursor(bool show);
// Returns once the viewer has asked for the show to begin. The show loads everything it can
// before calling it, and starts its sound and frame loop after. At once where the show begins
// as it is started; in the browser, a page shows a start screen and the call waits (giving
// control back to the browser) until it is clicked.
void waitForViewer();
// Milliseconds since some fixed moment; wraps at 2^32.
std::uint32_t tickCount();
void sleepMilliseconds(std::uint32_t milliseconds);
// Creates `path` for binary writing only if no file of that name exists: nullptr with errno
// EEXIST when one does (a link placed there is not followed), or another errno on failure.
std::FILE* createNewFile(const char* path);
// Processor seconds (user and system) the calling thread has used so far.
double threadProcessorSeconds();
// The folder holding the running program's file, without a trailing slash; empty when unknown.
std::string programFolder();
// The size of the picture that screenshots read (the off-screen framebuffer when there is one).
int pictureWidth();
int pictureHeight();

// --- Backend interface (implemented by each backend, called by the queue) --------------------
namespace backend {
// Moves native events into the queue; when `wait` is set, blocks until at least one arrives.
void pumpEvents(bool wait);
bool createNativeWindow(WindowHandle window, const char* title, int width, int height);
void destroyNativeWindow(WindowHandle window);
void showNativeWindow(WindowHandle window);
// Posts a message made from a native event (a key, a close request) for the window. An event
// that arrives when the window is gone, or names none, is dropped: posted as a message with no
// window it would be read before the quit message and keep a closed show running.
void postWindowEvent(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                     MessageLParam lParam);
}  // namespace backend
