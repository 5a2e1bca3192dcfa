// The browser backend: the page's canvas as the show's window, a WebGL context on it drawn
// through the GL layer (platform/webgl/), keys handed in by the page, and the browser's clock.
//
// The show's frame loop runs until its scene ends, but a browser shows nothing and plays no
// sound until the page's script gives control back. The program is built with Asyncify, so a
// swap waits for the browser's next animation frame (the picture is shown then, the sound
// callbacks and key events run meanwhile) and continues where it stopped. The page sets the
// canvas's size on the screen; the picture is drawn at its own size and scaled there. Drawn
// sharp (show --sharp, the page's sharp), the picture takes the canvas's size in device pixels
// as the page reports it (windowDrawableSize), and the canvas is resized with it.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/webgl/gl_layer.h"

namespace {

WindowHandle nativeHandle = 0;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE nativeContext = 0;
int pictureW = 640;
int pictureH = 480;
int pictureSamples = 1;
bool stillTaken = false;
bool contextDeleted = false;

}  // namespace

// Waits for the browser's next animation frame to have taken the canvas (an Asyncify import: the
// program's stack is put away meanwhile), and notes when for the presentation delay. The browser
// takes the canvas in the rendering step after its animation frame callbacks, so the program
// resumes in a task posted from the callback: resumed in the callback itself, it would draw the
// next frame over the one just swapped before the browser took it (whenever that one was drawn
// outside an animation frame, as a frame held for its row or one after a sleep is).
EM_JS(void, showWaitForFrame, (), {
    Asyncify.handleSleep(function(wakeUp) {
        var resume = function() {
            if (Module['showPresentation'])
                Module['showPresentation'].swapReturned(performance.now());
            wakeUp();
        };
        requestAnimationFrame(function() {
            if (typeof MessageChannel === 'undefined') {
                setTimeout(resume, 0);
                return;
            }
            var channel = new MessageChannel();
            channel.port1.onmessage = resume;
            channel.port2.postMessage(0);
        });
    });
});

// The browser takes a frame's canvas into the page in the rendering step after the swap, and the
// picture reaches the screen later (the compositor, the GPU process, the window system). No web
// API stamps every frame's presentation, but Chromium stamps a long animation frame's (over
// 50 ms of main-thread work; a software GL in the browser makes many): its presentationTime
// against the first swap return after its rendering ended is how long after its swap returned a
// frame was seen. The delay offered is the median of the last 15 such readings; -1 until one is
// known (or where the browser has no such entries).
EM_JS(void, showFollowPresentation, (), {
    if (Module['showPresentation'])
        return;
    var types = (typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes) || [];
    if (types.indexOf('long-animation-frame') < 0)
        return;
    var returns = [];   // the swaps' returns, oldest first, on performance.now()
    var pending = [];   // [rendering ended, presented] of entries whose next swap is to come
    var readings = [];
    var tracker = {delay: -1, count: 0};
    function reading(presented, returned) {
        readings.push(presented - returned);
        if (readings.length > 15)
            readings.shift();
        var sorted = readings.slice().sort(function(a, b) { return a - b; });
        tracker.delay = Math.max(0, sorted[sorted.length >> 1]) / 1000;
        tracker.count++;
    }
    function place(rendered, presented) {
        for (var i = 0; i < returns.length; ++i) {
            if (returns[i] >= rendered) {
                reading(presented, returns[i]);
                return;
            }
        }
        pending.push([rendered, presented]);
    }
    tracker.swapReturned = function(now) {
        returns.push(now);
        if (returns.length > 64)
            returns.shift();
        var still = [];
        pending.forEach(function(p) { if (now >= p[0]) reading(p[1], now); else still.push(p); });
        pending = still;
    };
    try {
        new PerformanceObserver(function(list) {
            list.getEntries().forEach(function(e) {
                if (e.presentationTime > 0)
                    place(e.paintTime > 0 ? e.paintTime : e.startTime + e.duration, e.presentationTime);
            });
        }).observe({type: 'long-animation-frame'});
    } catch (error) {
        return;
    }
    Module['showPresentation'] = tracker;
});

EM_JS(double, showPresentationDelay, (), {
    var tracker = Module['showPresentation'];
    return tracker ? tracker.delay : -1;
});

// Waits until the page calls the function it is handed (the start screen clicked); at once
// when the page gives no such hook (it started the program at the click).
EM_JS(void, showWaitForViewer, (), {
    Asyncify.handleSleep(function(wakeUp) {
        if (Module['showViewerWaits'])
            Module['showViewerWaits'](function() { wakeUp(); });
        else
            wakeUp();
    });
});

EM_JS(void, showSetCanvas, (int width, int height, int windowW, int windowH), {
    var canvas = Module['canvas'];
    canvas.width = width;
    canvas.height = height;
    if (Module['showCanvasSize'])
        Module['showCanvasSize'](windowW, windowH);
});

// The canvas's drawing buffer takes width × height; 0 when the browser gives it another size
// (over its limits), which it is then given back.
EM_JS(int, showResizeCanvas, (int width, int height), {
    var canvas = Module['canvas'];
    var before = [canvas.width, canvas.height];
    canvas.width = width;
    canvas.height = height;
    var gl = GL.currentContext && GL.currentContext.GLctx;
    if (!gl || (gl.drawingBufferWidth === width && gl.drawingBufferHeight === height))
        return 1;
    canvas.width = before[0];
    canvas.height = before[1];
    return 0;
});

// The size the picture may take on the page in device pixels, as the page reports it
// (Module.showDrawableSize: [width, height]); 0 when it reports none.
EM_JS(int, showDrawableSize, (int* width, int* height), {
    var size = Module['showDrawableSize'] ? Module['showDrawableSize']() : null;
    if (!size || !(size[0] > 0 && size[1] > 0))
        return 0;
    HEAP32[width >> 2] = Math.round(size[0]);
    HEAP32[height >> 2] = Math.round(size[1]);
    return 1;
});

// Whether antialiasing is worth asking for (the page says no for a WebGL drawn in software).
EM_JS(int, showAntialiasWanted, (), {
    return !Module['showAntialias'] || Module['showAntialias']() ? 1 : 0;
});

// The display's refresh rate as the page measured it from its animation frames; 0 unknown.
EM_JS(double, showRefreshRate, (), {
    return Number(Module['showRefreshHz']) || 0;
});

EM_JS(void, showSetCursor, (int visible), {
    Module['canvas'].style.cursor = visible ? 'auto' : 'none';
});

EM_JS(int, showStillWanted, (), {
    return Module['showStill'] ? 1 : 0;
});

// Hands the picture (RGBA rows, bottom row first) to the page.
EM_JS(void, showStillReady, (const unsigned char* rgba, int width, int height), {
    if (Module['showStillReady'])
        Module['showStillReady'](HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});

// Tells the page a frame is done: it counts them and offers for download the screenshots the
// show has written since.
EM_JS(void, showFrameDone, (), {
    if (Module['showFrameDone'])
        Module['showFrameDone']();
});

extern "C" {

// Called by the page for a key pressed or released on it (the virtual-key code, as on Windows).
EMSCRIPTEN_KEEPALIVE void showWebKey(int code, int down, int repeat)
{
    if (nativeHandle == 0)
        return;
    MessageLParam flags = 1;
    if (repeat)
        flags |= keyRepeatFlag;
    backend::postWindowEvent(nativeHandle, down ? msgKeyDown : msgKeyUp, MessageWParam(code), flags);
}

// Called by the page when the viewer closes the show another way (leaving full screen).
EMSCRIPTEN_KEEPALIVE void showWebClose()
{
    if (nativeHandle != 0)
        backend::postWindowEvent(nativeHandle, msgClose, 0, 0);
}

}  // extern "C"

namespace backend {

void pumpEvents(bool wait)
{
    // Events arrive through showWebKey while the program waits; waiting is giving control back.
    if (wait)
        emscripten_sleep(10);
}

bool createNativeWindow(WindowHandle window, const char*, int width, int height)
{
    if (nativeHandle != 0)
        return false;
    pictureW = width;
    pictureH = height;
    nativeHandle = window;
    showSetCanvas(width, height, 0, 0);
    return true;
}

void destroyNativeWindow(WindowHandle window)
{
    if (window == nativeHandle)
        nativeHandle = 0;
}

void showNativeWindow(WindowHandle) {}

}  // namespace backend

// The page asks for full screen itself (a browser allows it only in answer to a click or key);
// refused, the canvas fills the page.
bool changeDisplayMode(WindowHandle window, int width, int height)
{
    pictureW = width;
    pictureH = height;
    return window == nativeHandle;
}

void restoreDisplayMode() {}

// The canvas is given the picture's size (before the GL context is made); the page scales it to
// the screen. More than one sample: WebGL's antialiasing, where the browser gives it and draws
// on a graphics card.
void setPictureSize(WindowHandle window, int width, int height, int samples)
{
    if (window != nativeHandle || nativeContext != 0)
        return;
    pictureSamples = samples;
    if (width != pictureW || height != pictureH)
        showResizeCanvas(width, height);
    pictureW = width;
    pictureH = height;
}

bool windowDrawableSize(WindowHandle window, int* width, int* height)
{
    return window == nativeHandle && window != 0 && showDrawableSize(width, height) != 0;
}

bool resizePicture(WindowHandle window, int width, int height)
{
    if (window != nativeHandle || nativeContext == 0 || contextDeleted || width < 1 || height < 1)
        return false;
    if (!showResizeCanvas(width, height))
        return false;
    pictureW = width;
    pictureH = height;
    glLayerResize(width, height);
    return true;
}

double displayRefreshRate(WindowHandle window)
{
    return window == nativeHandle ? showRefreshRate() : 0.0;
}

bool setWindowedMode(WindowHandle window, int width, int height)
{
    if (window != nativeHandle)
        return false;
    showSetCanvas(pictureW, pictureH, width, height);
    return true;
}

std::string programFolder()
{
    return "";
}

int choosePixelFormat(WindowHandle window, int, int, bool)
{
    return window == nativeHandle && window != 0 ? 1 : 0;
}

bool setPixelFormat(WindowHandle window, int format)
{
    return format == 1 && window == nativeHandle;
}

GlContextHandle createGlContext(WindowHandle window)
{
    if (window != nativeHandle)
        return 0;
    if (nativeContext != 0 && contextDeleted) {
        contextDeleted = false;
        return 1;
    }
    if (nativeContext != 0)
        return 0;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = pictureSamples > 1 && showAntialiasWanted() ? EM_TRUE : EM_FALSE;
    // The picture stays between frames, as in the native show's own framebuffer, and can be
    // read for a screenshot at any time.
    attributes.preserveDrawingBuffer = EM_TRUE;
    attributes.majorVersion = 2;
    nativeContext = emscripten_webgl_create_context("#canvas", &attributes);
    if (nativeContext <= 0) {
        attributes.majorVersion = 1;
        nativeContext = emscripten_webgl_create_context("#canvas", &attributes);
    }
    if (nativeContext <= 0) {
        std::fprintf(stderr, "show: this browser gives no WebGL context\n");
        nativeContext = 0;
        return 0;
    }
    showFollowPresentation();
    return 1;
}

bool makeCurrent(WindowHandle window, GlContextHandle context)
{
    if (context != 1 || nativeContext == 0 || window != nativeHandle)
        return false;
    if (emscripten_webgl_get_current_context() == nativeContext)
        return true;
    if (emscripten_webgl_make_context_current(nativeContext) != EMSCRIPTEN_RESULT_SUCCESS)
        return false;
    if (!glLayerStart(pictureW, pictureH)) {
        std::fprintf(stderr, "show: the WebGL shader program did not link\n");
        return false;
    }
    return true;
}

// The WebGL context lives as long as the page's canvas: the scene that is running when the
// window goes still draws its last frame, and GL calls without a context would stop the program.
// Only the swaps end.
void deleteGlContext(GlContextHandle context)
{
    if (context != 1 || nativeContext == 0)
        return;
    contextDeleted = true;
}

void swapBuffers(WindowHandle window)
{
    if (nativeContext == 0 || contextDeleted || window != nativeHandle)
        return;
    showFrameDone();
    if (showStillWanted() && !stillTaken) {
        // The first frame drawn is the moment asked for: handed to the page, then the show ends.
        stillTaken = true;
        std::vector<unsigned char> rgba(std::size_t(pictureW) * std::size_t(pictureH) * 4);
        glReadPixels(0, 0, pictureW, pictureH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        showStillReady(rgba.data(), pictureW, pictureH);
        backend::postWindowEvent(nativeHandle, msgClose, 0, 0);
    }
    showWaitForFrame();
}

bool pictureWaitsForSwap()
{
    return false;
}

bool finishesDrawingBeforeSwap()
{
    return true;
}

double presentationDelaySeconds()
{
    const double measured = showPresentationDelay();
    return measured >= 0.0 ? measured : 0.0;
}

void showErrorBox(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void showCursor(bool show)
{
    showSetCursor(show ? 1 : 0);
}

void waitForViewer()
{
    showWaitForViewer();
}

std::uint32_t tickCount()
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

void sleepMilliseconds(std::uint32_t milliseconds)
{
    emscripten_sleep(milliseconds);
}

int pictureWidth() { return pictureW; }
int pictureHeight() { return pictureH; }
