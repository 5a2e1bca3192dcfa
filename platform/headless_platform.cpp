// Headless platform backend: no window system. Windows exist only as queue entries, the GL
// context is an OSMesa context drawing into memory at the picture size, and the tick counter
// moves only when the caller moves it. Tests and off-line programs link this backend.
#include <GL/osmesa.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"

namespace {

std::uint32_t ticks = 0;
std::uint32_t (*tickSource)() = nullptr;
bool instantSleep = true;
double presentationDelay = 0.0;

OSMesaContext osmesaContext = nullptr;
std::vector<unsigned char> drawBuffer;   // RGBA, what GL draws into
std::vector<unsigned char> shownPicture; // RGBA, the last picture swapped
int bufferWidth = 640;
int bufferHeight = 480;
// The picture size the show's context is made at (setPictureSize).
int requestedWidth = 640;
int requestedHeight = 480;
int swaps = 0;
int failingStep = 0;
std::vector<std::string> errorBoxTexts;
bool contextLive = false;
WindowHandle nativeWindow = 0;  // the newest window not yet destroyed
bool formatSet = false;         // a pixel format was set on it
std::vector<Message> nativeEvents;
void (*swapHook)(const unsigned char* rgba, int width, int height) = nullptr;

// GL draws straight into drawBuffer's storage, so the buffer must already hold width × height × 4
// bytes, and must be bound again whenever it is reallocated.
bool makeOsMesaCurrent()
{
    return OSMesaMakeCurrent(osmesaContext, drawBuffer.data(), GL_UNSIGNED_BYTE, bufferWidth,
                             bufferHeight) != 0;
}

}  // namespace

// --- controls ---------------------------------------------------------------------------------
void headlessSetTicks(std::uint32_t value) { ticks = value; }
void headlessAdvanceTicks(std::uint32_t milliseconds) { ticks += milliseconds; }
void headlessSetTickSource(std::uint32_t (*source)()) { tickSource = source; }
void headlessSetInstantSleep(bool instant) { instantSleep = instant; }
void headlessSetPresentationDelay(double seconds) { presentationDelay = seconds; }
int headlessSwapCount() { return swaps; }
void headlessSetSwapHook(void (*hook)(const unsigned char*, int, int)) { swapHook = hook; }
void headlessFailGlStep(int step) { failingStep = step; }
int headlessErrorBoxCount() { return int(errorBoxTexts.size()); }
const char* headlessLastErrorBox()
{
    return errorBoxTexts.empty() ? "" : errorBoxTexts.back().c_str();
}
const char* headlessErrorBox(int index)
{
    return index >= 0 && index < int(errorBoxTexts.size()) ? errorBoxTexts[index].c_str() : "";
}
void headlessQueueNativeEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    nativeEvents.push_back(Message{0, message, wParam, lParam});
}

bool headlessMakeGlContext(int width, int height)
{
    // A second call keeps the existing context and only gives it a buffer of the new size.
    if (osmesaContext == nullptr) {
        // 16-bit depth buffer, no stencil or accumulation, as the show asks for.
        osmesaContext = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
        if (osmesaContext == nullptr)
            return false;
    }
    bufferWidth = width;
    bufferHeight = height;
    // 640 × 480 takes 1,228,800 bytes. The assignment may move the storage, so the context is
    // bound again below before anything draws.
    drawBuffer.assign(std::size_t(width) * height * 4, 0);
    shownPicture = drawBuffer;
    if (!makeOsMesaCurrent())
        return false;
    // Rows bottom-up, as glReadPixels gives them.
    OSMesaPixelStore(OSMESA_Y_UP, 1);
    contextLive = true;
    return true;
}

const unsigned char* headlessPixels()
{
    // The pointer refers to a buffer held here; making a context again can invalidate it.
    return swaps > 0 ? shownPicture.data() : drawBuffer.data();
}

// --- platform interface -----------------------------------------------------------------------
namespace backend {

void pumpEvents(bool wait)
{
    // Taking the whole batch out of the list means an event is delivered once.
    const std::vector<Message> arrived = std::move(nativeEvents);
    nativeEvents.clear();
    for (const Message& event : arrived)
        postWindowEvent(nativeWindow, event.message, event.wParam, event.lParam);
    if (wait && arrived.empty()) {
        // Nothing can ever arrive here: end the run instead of waiting forever.
        std::fprintf(stderr, "headless platform: waiting for a message that cannot come\n");
        // getMessage loops after this pump, finds the quit mark and returns 0, which ends its
        // caller's loop.
        postQuitMessage(0);
    }
}

bool createNativeWindow(WindowHandle window, const char*, int, int)
{
    nativeWindow = window;
    formatSet = false;
    return true;
}

void destroyNativeWindow(WindowHandle window)
{
    // Destroying an older window leaves the newest one and its format alone.
    if (window == nativeWindow) {
        nativeWindow = 0;
        formatSet = false;
    }
}
void showNativeWindow(WindowHandle) {}

}  // namespace backend

bool changeDisplayMode(WindowHandle, int, int) { return true; }
void restoreDisplayMode() {}
bool setWindowedMode(WindowHandle, int, int) { return true; }

void setPictureSize(WindowHandle, int width, int height, int)
{
    requestedWidth = width;
    requestedHeight = height;
}

bool windowDrawableSize(WindowHandle, int* width, int* height)
{
    *width = requestedWidth;
    *height = requestedHeight;
    return true;
}

// The buffer is the one the context was made on.
bool resizePicture(WindowHandle, int, int)
{
    return false;
}

double displayRefreshRate(WindowHandle)
{
    return 0.0;
}

bool headlessLargestPicture(int* width, int* height)
{
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (context == nullptr)
        return false;
    // A 4 × 4 RGBA buffer is enough, since the context is only asked for its limits and draws
    // nothing.
    std::vector<unsigned char> pixel(4 * 4 * 4);
    OSMesaContext previous = OSMesaGetCurrentContext();
    bool known = OSMesaMakeCurrent(context, pixel.data(), GL_UNSIGNED_BYTE, 4, 4) != 0;
    GLint most[2] = {0, 0}, osWidth = 0, osHeight = 0;
    if (known) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
        OSMesaGetIntegerv(OSMESA_MAX_WIDTH, &osWidth);
        OSMesaGetIntegerv(OSMESA_MAX_HEIGHT, &osHeight);
    }
    OSMesaDestroyContext(context);
    // The probe took the place of the context that was current, so the show's context is bound
    // again.
    if (previous != nullptr)
        makeOsMesaCurrent();
    *width = osWidth > 0 && osWidth < most[0] ? osWidth : most[0];
    *height = osHeight > 0 && osHeight < most[1] ? osHeight : most[1];
    // Each side is the smaller of the two limits: 16384 from OSMesa and 8192 from the viewport
    // give 8192. An OSMesa limit of 0 is ignored.
    return known && *width > 0 && *height > 0;
}

std::string programFolder()
{
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string folder(path, std::size_t(length));
    const std::size_t slash = folder.find_last_of('/');
    // "/opt/show/run" gives "/opt/show"; "/run" gives "/", the one case that keeps its slash.
    return slash == std::string::npos ? "" : folder.substr(0, slash == 0 ? 1 : slash);
}

int choosePixelFormat(WindowHandle, int, int, bool)
{
    return failingStep == 1 ? 0 : 1;
}

bool setPixelFormat(WindowHandle, int format)
{
    if (failingStep == 2 || format == 0)
        return false;
    formatSet = true;
    return true;
}

GlContextHandle createGlContext(WindowHandle)
{
    if (failingStep == 3 || !formatSet)
        return 0;
    // There is a single context, so its handle is 1. Making it also binds it, before makeCurrent
    // is called.
    return headlessMakeGlContext(requestedWidth, requestedHeight) ? 1 : 0;
}

bool makeCurrent(WindowHandle, GlContextHandle context)
{
    if (failingStep == 4 || context == 0 || osmesaContext == nullptr) {
        // As after a failed make-current on a real system, no context is current.
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        contextLive = false;
        return false;
    }
    contextLive = makeOsMesaCurrent();
    return contextLive;
}

void deleteGlContext(GlContextHandle context)
{
    if (context == 0 || osmesaContext == nullptr)
        return;
    // The pixel buffers outlive the context, so headlessPixels still has a picture to return.
    OSMesaDestroyContext(osmesaContext);
    osmesaContext = nullptr;
    contextLive = false;
}

void swapBuffers(WindowHandle)
{
    if (!contextLive)
        return;
    // Drawing still pending must reach drawBuffer before it is copied.
    glFinish();
    shownPicture = drawBuffer;
    // Counted before the hook runs, so a hook that calls headlessPixels gets the picture just
    // swapped.
    ++swaps;
    if (swapHook != nullptr)
        swapHook(shownPicture.data(), bufferWidth, bufferHeight);
}

// No screen: a picture is shown when its swap returns, unless a test says otherwise.
bool pictureWaitsForSwap()
{
    return true;
}

bool finishesDrawingBeforeSwap()
{
    return false;
}

double presentationDelaySeconds()
{
    return presentationDelay;
}

void showErrorBox(const char* text, const char* caption)
{
    errorBoxTexts.push_back(text ? text : "");
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

void showCursor(bool) {}

void waitForViewer() {}

std::uint32_t tickCount()
{
    // While a source is installed, setting or advancing ticks does not change what is returned
    // here.
    return tickSource ? tickSource() : ticks;
}

void sleepMilliseconds(std::uint32_t milliseconds)
{
    if (instantSleep) {
        ticks += milliseconds;
        return;
    }
    // 1500 ms becomes 1 s and 500,000,000 ns; nanosleep needs the second part below one billion.
    struct timespec pause = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// These give the size of the buffer in use; a later setPictureSize shows here only once a context
// is made again.
int pictureWidth() { return bufferWidth; }
int pictureHeight() { return bufferHeight; }
