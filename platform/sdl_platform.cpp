// SDL2 platform backend: the show's one window, its GL context, keyboard and close events, the
// tick counter and error boxes.
//
// Full screen never switches the physical display mode (impossible under Wayland, and an X11
// screen can be left in the wrong mode after a crash). Instead the window covers the desktop and
// the show draws into an off-screen framebuffer of the picture size (640×480, or what
// setPictureSize asked for) with a 16-bit depth buffer; each swap scales that picture to the
// window with its 4:3 aspect kept, black bars at the sides. Screenshots read the picture. With
// multisampling the drawing goes to a multisampled framebuffer that each swap first resolves
// into the picture. When the framebuffer cannot be made, the window falls
// back to a plain 640×480 window at the top left of the unchanged screen.
#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "platform/icon_art.h"
#include "platform/platform.h"

#ifdef _WIN32
// platform/windows_console.cpp: the streams of a GUI program started from a console.
void attachParentConsole();
namespace {
[[maybe_unused]] const bool consoleAttached = (attachParentConsole(), true);
}
#endif

namespace {

SDL_Window* nativeWindow = nullptr;
WindowHandle nativeHandle = 0;
SDL_GLContext nativeContext = nullptr;
bool videoReady = false;
bool wantsFullScreen = false;

// Why the window could not be made as a GL window (then it is a plain one, and the show's GL
// steps report the failure where it belongs): no pixel format fits (no GL driver, or no visual
// with the requested buffers), or the one found could not be set on the window.
enum class GlWindowFailure { none, noFormat, formatRefused };
GlWindowFailure glWindowFailure = GlWindowFailure::none;
char glWindowError[256] = "";

int pictureW = 640;
int pictureH = 480;
int pictureSamples = 1;

// The off-screen picture, when the driver can make one.
struct OffscreenPicture {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC renderbufferStorageMultisample = nullptr;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    // The multisampled framebuffer drawn into, when there is one (0: none).
    GLuint sampledFramebuffer = 0;
    GLuint sampledColour = 0;
    GLuint sampledDepth = 0;
    int samples = 0;  // of the multisampled framebuffer
    bool live = false;
};
OffscreenPicture offscreen;

[[maybe_unused]] void setWindowIcon(SDL_Window* window)
{
    // SDL takes one picture; the 32×32 one, made from the 16×16 art.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr)
        return;
    auto* pixels = static_cast<Uint32*>(icon->pixels);
    const int stride = icon->pitch / 4;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels[y * stride + x] = iconPalette[iconIndex(x / 2, y / 2)];
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// A Wayland client finds its display in XDG_RUNTIME_DIR (unless WAYLAND_DISPLAY is a full
// path); without that folder there is none to find, and the Wayland library SDL tries says so on
// stderr ("error: XDG_RUNTIME_DIR is invalid or not set in the environment.") before the show
// gives its own reason. Only then is the library's log handler, which has nothing else to report
// in a process that cannot reach a Wayland display, set to drop its lines.
void quietUnreachableWayland()
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    if ((runtime != nullptr && runtime[0] != '\0') || (display != nullptr && display[0] == '/'))
        return;
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;
    using LogHandler = void (*)(const char*, va_list);
    using SetLogHandler = void (*)(LogHandler);
    auto setLogHandler = reinterpret_cast<SetLogHandler>(dlsym(library, "wl_log_set_handler_client"));
    if (setLogHandler != nullptr)
        setLogHandler([](const char*, va_list) {});
    // Kept loaded, so that SDL meets the handler set here.
#endif
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
int keepGlDriver(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name != nullptr && SDL_strstr(info->dlpi_name, "_dri.so") != nullptr)
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);  // one more reference, never dropped
    return 0;
}
#endif

// Closing the display unloads Mesa's driver module (the GL library loaded it for the display).
// It stays mapped for the rest of the process, as it did while the display was open: unloading
// it gains nothing this close to the exit, and the blocks it leaves behind at the close would
// otherwise come from no known module in a leak checker's report.
void keepGlDriversLoaded()
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    dl_iterate_phdr(keepGlDriver, nullptr);
#endif
}

bool startVideo()
{
    if (videoReady)
        return true;
    quietUnreachableWayland();
    // The window class name, as the window system's class hint.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "OpenGL demo", 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "OpenGL demo", 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "OpenGL demo");
#ifdef _WIN32
    // The show's own window class. Its icons, large and small, are those of the program's
    // first icon group: resource 101, the only one.
    SDL_RegisterApp("OpenGL demo", 0, nullptr);
#endif
    // Losing focus must not minimise a show that covers the desktop.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "show: no display: %s\n", SDL_GetError());
        return false;
    }
    // SDL falls back to drivers that draw nowhere when no display is reachable; the show only
    // uses them when asked to by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool drawsNowhere = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 ||
                                                    SDL_strcmp(driver, "dummy") == 0);
    if (drawsNowhere && (asked == nullptr || SDL_strcmp(asked, driver) != 0)) {
        std::fprintf(stderr, "show: no display (set DISPLAY, or run under Xvfb)\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    videoReady = true;
    return true;
}

template <typename Function>
bool loadGl(Function& function, const char* name, const char* extName)
{
    function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
    if (function == nullptr)
        function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(extName));
    return function != nullptr;
}

bool makeOffscreenPicture()
{
    OffscreenPicture& o = offscreen;
    const bool loaded =
        loadGl(o.genFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
        loadGl(o.deleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT") &&
        loadGl(o.bindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT") &&
        loadGl(o.genRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT") &&
        loadGl(o.deleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT") &&
        loadGl(o.bindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT") &&
        loadGl(o.renderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT") &&
        loadGl(o.framebufferRenderbuffer, "glFramebufferRenderbuffer",
               "glFramebufferRenderbufferEXT") &&
        loadGl(o.checkFramebufferStatus, "glCheckFramebufferStatus",
               "glCheckFramebufferStatusEXT") &&
        loadGl(o.blitFramebuffer, "glBlitFramebuffer", "glBlitFramebufferEXT");
    if (!loaded)
        return false;
    o.genFramebuffers(1, &o.framebuffer);
    o.genRenderbuffers(1, &o.colour);
    o.genRenderbuffers(1, &o.depth);
    o.bindRenderbuffer(GL_RENDERBUFFER, o.colour);
    o.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, pictureW, pictureH);
    o.bindRenderbuffer(GL_RENDERBUFFER, o.depth);
    o.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, pictureW, pictureH);
    o.bindFramebuffer(GL_FRAMEBUFFER, o.framebuffer);
    o.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, o.colour);
    o.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, o.depth);
    if (o.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        o.bindFramebuffer(GL_FRAMEBUFFER, 0);
        o.deleteFramebuffers(1, &o.framebuffer);
        o.deleteRenderbuffers(1, &o.colour);
        o.deleteRenderbuffers(1, &o.depth);
        o = OffscreenPicture{};
        return false;
    }
    o.live = true;
    return true;
}

// A software rasterizer pays for every sample in full: multisampling is only cheap on a GPU.
bool softwareRenderer()
{
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr)
        return true;
    for (const char* name : {"llvmpipe", "softpipe", "Software", "SWR", "GDI Generic"})
        if (SDL_strstr(renderer, name) != nullptr)
            return true;
    return false;
}

// The multisampled framebuffer in front of the picture; false (and none) when the GL has no
// multisampling to offer cheaply.
bool makeSampledPicture(int samples)
{
    OffscreenPicture& o = offscreen;
    GLint most = 0;
    if (samples <= 1 || softwareRenderer() ||
        !loadGl(o.renderbufferStorageMultisample, "glRenderbufferStorageMultisample",
                "glRenderbufferStorageMultisampleEXT"))
        return false;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    if (most < 2)
        return false;
    samples = samples < most ? samples : most;
    o.genFramebuffers(1, &o.sampledFramebuffer);
    o.genRenderbuffers(1, &o.sampledColour);
    o.genRenderbuffers(1, &o.sampledDepth);
    o.bindRenderbuffer(GL_RENDERBUFFER, o.sampledColour);
    o.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, pictureW, pictureH);
    o.bindRenderbuffer(GL_RENDERBUFFER, o.sampledDepth);
    o.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT16, pictureW,
                                     pictureH);
    o.bindFramebuffer(GL_FRAMEBUFFER, o.sampledFramebuffer);
    o.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              o.sampledColour);
    o.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              o.sampledDepth);
    if (o.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        o.deleteFramebuffers(1, &o.sampledFramebuffer);
        o.deleteRenderbuffers(1, &o.sampledColour);
        o.deleteRenderbuffers(1, &o.sampledDepth);
        o.sampledFramebuffer = o.sampledColour = o.sampledDepth = 0;
        o.bindFramebuffer(GL_FRAMEBUFFER, o.framebuffer);
        return false;
    }
    // Drawing goes to the samples; reading (screenshots) to the resolved picture.
    o.bindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer);
    o.samples = samples;
    return true;
}

void fallBackToPlainWindow()
{
    std::fprintf(stderr, "show: no off-screen picture; playing in a %dx%d window\n", pictureW,
                 pictureH);
    SDL_SetWindowFullscreen(nativeWindow, 0);
    SDL_SetWindowSize(nativeWindow, pictureW, pictureH);
    SDL_SetWindowPosition(nativeWindow, 0, 0);
}

// Clears the window's parts outside the rectangle (x, y, w, h) to black: the bars beside or
// above and below the picture. The rectangle itself is left, as the picture covers it whole.
// A software GL pays for every pixel it clears: at 1920x1080 on two cores, clearing the whole
// window before the scaling took an empty frame from 7 to 12 ms.
void clearAroundPicture(int windowW, int windowH, int x, int y, int w, int h)
{
    const int bars[4][4] = {
        {0, 0, x, windowH},                     // left
        {x + w, 0, windowW - (x + w), windowH}, // right
        {x, 0, w, y},                           // below
        {x, y + h, w, windowH - (y + h)},       // above
    };
    glEnable(GL_SCISSOR_TEST);
    for (const auto& bar : bars) {
        if (bar[2] <= 0 || bar[3] <= 0)
            continue;
        glScissor(bar[0], bar[1], bar[2], bar[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

// Shows the off-screen picture scaled into the window, 4:3 kept, black around it.
void presentOffscreenPicture()
{
    OffscreenPicture& o = offscreen;
    int windowW = 0, windowH = 0;
    SDL_GL_GetDrawableSize(nativeWindow, &windowW, &windowH);
    int w = windowW, h = windowH;
    if (std::int64_t(windowW) * pictureH > std::int64_t(windowH) * pictureW)
        w = int(std::int64_t(windowH) * pictureW / pictureH);
    else
        h = int(std::int64_t(windowW) * pictureH / pictureW);
    const int x = (windowW - w) / 2;
    const int y = (windowH - h) / 2;

    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The scissor box bounds clears and blits: the show's own is put back afterwards.
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    GLint scissor[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glDisable(GL_SCISSOR_TEST);
    if (o.sampledFramebuffer != 0) {
        o.bindFramebuffer(GL_READ_FRAMEBUFFER, o.sampledFramebuffer);
        o.bindFramebuffer(GL_DRAW_FRAMEBUFFER, o.framebuffer);
        o.blitFramebuffer(0, 0, pictureW, pictureH, 0, 0, pictureW, pictureH,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    o.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    clearAroundPicture(windowW, windowH, x, y, w, h);
    o.bindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer);
    o.blitFramebuffer(0, 0, pictureW, pictureH, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    SDL_GL_SwapWindow(nativeWindow);
    o.bindFramebuffer(GL_FRAMEBUFFER, o.framebuffer);
    if (o.sampledFramebuffer != 0)
        o.bindFramebuffer(GL_DRAW_FRAMEBUFFER, o.sampledFramebuffer);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    if (scissored)
        glEnable(GL_SCISSOR_TEST);
}

MessageWParam virtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return MessageWParam('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return MessageWParam('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return MessageWParam(112 + (key - SDLK_F1));
    switch (key) {
    case SDLK_ESCAPE: return keyEscape;
    case SDLK_RETURN: return 13;
    case SDLK_SPACE: return 32;
    case SDLK_TAB: return 9;
    case SDLK_BACKSPACE: return 8;
    case SDLK_LALT:
    case SDLK_RALT: return keyAlt;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_PAGEUP: return keyPageUp;
    case SDLK_PAGEDOWN: return keyPageDown;
    case SDLK_HOME: return keyHome;
    case SDLK_PLUS:
    case SDLK_EQUALS: return keyPlus;
    case SDLK_MINUS: return keyMinus;
    case SDLK_KP_PLUS: return keyPadPlus;
    case SDLK_KP_MINUS: return keyPadMinus;
    case SDLK_LEFTBRACKET: return keyOpenBracket;
    case SDLK_RIGHTBRACKET: return keyCloseBracket;
    default: return 0;
    }
}

void postKey(const SDL_KeyboardEvent& key)
{
    const MessageWParam code = virtualKey(key.keysym.sym);
    if (code == 0)
        return;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    MessageLParam flags = 1;  // repeat count
    if (alt)
        flags |= keyAltDownFlag;
    if (key.repeat)
        flags |= keyRepeatFlag;
    std::uint32_t message;
    if (key.type == SDL_KEYDOWN)
        message = alt ? msgSysKeyDown : msgKeyDown;
    else
        message = alt ? msgSysKeyUp : msgKeyUp;
    backend::postWindowEvent(nativeHandle, message, code, flags);
}

void handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        postKey(event.key);
        break;
    case SDL_QUIT:  // also what SIGINT and SIGTERM become
        backend::postWindowEvent(nativeHandle, msgClose, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            backend::postWindowEvent(nativeHandle, msgClose, 0, 0);
        break;
    default:
        break;
    }
}

}  // namespace

namespace backend {

void pumpEvents(bool wait)
{
    if (!videoReady)
        return;
    SDL_Event event;
    if (wait && SDL_WaitEvent(&event))
        handleEvent(event);
    while (SDL_PollEvent(&event))
        handleEvent(event);
}

bool createNativeWindow(WindowHandle window, const char* title, int width, int height)
{
    if (nativeWindow != nullptr || !startVideo())
        return false;
    pictureW = width;
    pictureH = height;
    // The pixel format is fixed when an X11 window is made: at least 16-bit colour, a 16-bit
    // depth buffer, double-buffered.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    glWindowFailure = GlWindowFailure::none;
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        glWindowFailure = GlWindowFailure::noFormat;
    } else {
        nativeWindow = SDL_CreateWindow(title, 0, 0, width, height, flags | SDL_WINDOW_OPENGL);
        // SDL says "Couldn't find matching ... visual/config" when no format has the buffers
        // asked for; any other failure came after a format was found.
        if (nativeWindow == nullptr)
            glWindowFailure = SDL_strstr(SDL_GetError(), "matching") != nullptr
                                  ? GlWindowFailure::noFormat
                                  : GlWindowFailure::formatRefused;
    }
    if (glWindowFailure != GlWindowFailure::none) {
        SDL_strlcpy(glWindowError, SDL_GetError(), sizeof glWindowError);
        nativeWindow = SDL_CreateWindow(title, 0, 0, width, height, flags);
    }
    if (nativeWindow == nullptr) {
        std::fprintf(stderr, "show: could not create the window: %s\n", SDL_GetError());
        return false;
    }
    nativeHandle = window;
#ifndef _WIN32
    setWindowIcon(nativeWindow);  // Windows takes the class icon from the executable
#endif
    return true;
}

void destroyNativeWindow(WindowHandle window)
{
    if (window != nativeHandle || nativeWindow == nullptr)
        return;
    SDL_DestroyWindow(nativeWindow);
    nativeWindow = nullptr;
    nativeHandle = 0;
    // The show's one window is gone, and with it (deleted first) its GL context: the display
    // connection is closed now, so that the GL driver ends its threads (a software renderer
    // keeps a pool of them per screen) while the show still runs, not at some point of the
    // process's exit, where they would meet the exit handlers and a leak checker's stop of
    // every thread.
    if (nativeContext == nullptr && videoReady) {
        keepGlDriversLoaded();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        videoReady = false;
    }
}

void showNativeWindow(WindowHandle window)
{
    if (window == nativeHandle && nativeWindow != nullptr) {
        SDL_ShowWindow(nativeWindow);
        SDL_RaiseWindow(nativeWindow);
    }
}

}  // namespace backend

bool changeDisplayMode(WindowHandle window, int width, int height)
{
    if (window != nativeHandle || nativeWindow == nullptr)
        return false;
    pictureW = width;
    pictureH = height;
    // Without a window manager nobody acts on the full-screen request, so the borderless window
    // is first laid over the whole desktop by hand.
    SDL_Rect desktop;
    const int display = SDL_GetWindowDisplayIndex(nativeWindow);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &desktop) != 0)
        return false;
    SDL_SetWindowPosition(nativeWindow, desktop.x, desktop.y);
    SDL_SetWindowSize(nativeWindow, desktop.w, desktop.h);
    wantsFullScreen = SDL_SetWindowFullscreen(nativeWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    if (!wantsFullScreen) {
        // The show then plays in a plain window of the picture size at the top left.
        SDL_SetWindowSize(nativeWindow, width, height);
        SDL_SetWindowPosition(nativeWindow, 0, 0);
    }
    return wantsFullScreen;
}

void setPictureSize(WindowHandle window, int width, int height, int samples)
{
    if (window != nativeHandle || nativeWindow == nullptr || offscreen.live)
        return;
    pictureW = width;
    pictureH = height;
    pictureSamples = samples;
}

bool windowDrawableSize(WindowHandle window, int* width, int* height)
{
    if (window != nativeHandle || nativeWindow == nullptr)
        return false;
    if ((SDL_GetWindowFlags(nativeWindow) & SDL_WINDOW_OPENGL) != 0)
        SDL_GL_GetDrawableSize(nativeWindow, width, height);
    else
        SDL_GetWindowSize(nativeWindow, width, height);
    return *width > 0 && *height > 0;
}

bool resizePicture(WindowHandle window, int width, int height)
{
    if (window != nativeHandle || nativeWindow == nullptr || !offscreen.live || width < 1 || height < 1)
        return false;
    OffscreenPicture& o = offscreen;
    GLint most = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most);
    if (width > most || height > most)
        return false;
    pictureW = width;
    pictureH = height;
    o.bindRenderbuffer(GL_RENDERBUFFER, o.colour);
    o.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    o.bindRenderbuffer(GL_RENDERBUFFER, o.depth);
    o.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    if (o.sampledFramebuffer != 0) {
        o.bindRenderbuffer(GL_RENDERBUFFER, o.sampledColour);
        o.renderbufferStorageMultisample(GL_RENDERBUFFER, o.samples, GL_RGBA8, width, height);
        o.bindRenderbuffer(GL_RENDERBUFFER, o.sampledDepth);
        o.renderbufferStorageMultisample(GL_RENDERBUFFER, o.samples, GL_DEPTH_COMPONENT16, width, height);
    }
    glViewport(0, 0, width, height);
    return true;
}

double displayRefreshRate(WindowHandle window)
{
    if (window != nativeHandle || nativeWindow == nullptr)
        return 0.0;
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(nativeWindow);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0)
        return 0.0;
    return mode.refresh_rate > 0 ? double(mode.refresh_rate) : 0.0;
}

bool setWindowedMode(WindowHandle window, int width, int height)
{
    if (window != nativeHandle || nativeWindow == nullptr)
        return false;
    // Drawn at the window's size (show --sharp), a 16384x12288 picture takes a gigabyte and
    // seconds a frame, and the window's own buffer as much again: a window is given at most as
    // many pixels as 3840x2160 has, its sides cut in proportion.
    constexpr double mostPixels = 3840.0 * 2160.0;
    if (double(width) * height > mostPixels) {
        const double scale = std::sqrt(mostPixels / (double(width) * height));
        const int fitWidth = int(width * scale) & ~1;
        const int fitHeight = int(height * scale) & ~1;
        std::fprintf(stderr, "show: a %dx%d window has more pixels than the show draws (as many "
                     "as 3840x2160 has); playing in a %dx%d window\n", width, height, fitWidth,
                     fitHeight);
        width = fitWidth;
        height = fitHeight;
    }
    SDL_SetWindowBordered(nativeWindow, SDL_TRUE);
    SDL_SetWindowResizable(nativeWindow, SDL_TRUE);
    SDL_SetWindowSize(nativeWindow, width, height);
    SDL_SetWindowPosition(nativeWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return true;
}

std::string programFolder()
{
    char* base = SDL_GetBasePath();
    if (base == nullptr)
        return "";
    std::string folder = base;
    SDL_free(base);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void restoreDisplayMode()
{
    if (nativeWindow != nullptr && wantsFullScreen)
        SDL_SetWindowFullscreen(nativeWindow, 0);
    wantsFullScreen = false;
}

int choosePixelFormat(WindowHandle window, int colourBits, int depthBits, bool doubleBuffer)
{
    if (window != nativeHandle || nativeWindow == nullptr)
        return 0;
    if (glWindowFailure == GlWindowFailure::noFormat) {
        std::fprintf(stderr, "show: %s\n", glWindowError);
        return 0;
    }
    return 1;
}

bool setPixelFormat(WindowHandle window, int format)
{
    if (format != 1 || window != nativeHandle || nativeWindow == nullptr)
        return false;
    if (glWindowFailure == GlWindowFailure::formatRefused) {
        std::fprintf(stderr, "show: %s\n", glWindowError);
        return false;
    }
    return (SDL_GetWindowFlags(nativeWindow) & SDL_WINDOW_OPENGL) != 0;
}

namespace {

// A software GL driver's present takes a picture's worth of memory every frame and gives it back.
// When that block lies at the top of glibc's heap, freeing it hands the pages back to the kernel
// and the next frame faults every one of them in again: in the show's last scene that came to
// 10 ms of a frame. Freed memory is kept instead (no block up to 32 MB goes to mmap, and the heap
// is trimmed only past 256 MB), which the show's steady frame loop wants anyway.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace

GlContextHandle createGlContext(WindowHandle window)
{
    keepFreedMemory();
    if (window != nativeHandle || nativeWindow == nullptr || nativeContext != nullptr)
        return 0;
    nativeContext = SDL_GL_CreateContext(nativeWindow);
    if (nativeContext == nullptr) {
        std::fprintf(stderr, "show: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

bool makeCurrent(WindowHandle window, GlContextHandle context)
{
    if (context != 1 || nativeContext == nullptr || window != nativeHandle)
        return false;
    if (SDL_GL_MakeCurrent(nativeWindow, nativeContext) != 0)
        return false;
    if (!offscreen.live) {
        if (!makeOffscreenPicture())
            fallBackToPlainWindow();
        else
            makeSampledPicture(pictureSamples);
        // The show draws at the picture size whatever the window's size.
        glViewport(0, 0, pictureW, pictureH);
        // Swap as the display refreshes where the driver allows it, else as fast as possible.
        if (SDL_GL_SetSwapInterval(1) != 0)
            SDL_GL_SetSwapInterval(0);
    }
    return true;
}

void deleteGlContext(GlContextHandle context)
{
    if (context != 1 || nativeContext == nullptr)
        return;
    if (offscreen.live) {
        offscreen.bindFramebuffer(GL_FRAMEBUFFER, 0);
        offscreen.deleteFramebuffers(1, &offscreen.framebuffer);
        offscreen.deleteRenderbuffers(1, &offscreen.colour);
        offscreen.deleteRenderbuffers(1, &offscreen.depth);
        if (offscreen.sampledFramebuffer != 0) {
            offscreen.deleteFramebuffers(1, &offscreen.sampledFramebuffer);
            offscreen.deleteRenderbuffers(1, &offscreen.sampledColour);
            offscreen.deleteRenderbuffers(1, &offscreen.sampledDepth);
        }
        offscreen = OffscreenPicture{};
    }
    SDL_GL_MakeCurrent(nativeWindow, nullptr);
    SDL_GL_DeleteContext(nativeContext);
    nativeContext = nullptr;
}

void swapBuffers(WindowHandle window)
{
    if (nativeContext == nullptr || nativeWindow == nullptr || window != nativeHandle)
        return;
    if (offscreen.live)
        presentOffscreenPicture();
    else
        SDL_GL_SwapWindow(nativeWindow);
}

// The swap returns when the picture has been handed to the window system.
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
    return 0.0;
}

void showErrorBox(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    // Without a display there is no box to show; the line above is what the user gets.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

void showCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void waitForViewer() {}

std::uint32_t tickCount()
{
    if (SDL_WasInit(SDL_INIT_TIMER) == 0)
        SDL_InitSubSystem(SDL_INIT_TIMER);
    return SDL_GetTicks();
}

void sleepMilliseconds(std::uint32_t milliseconds)
{
    SDL_Delay(milliseconds);
}

int pictureWidth() { return pictureW; }
int pictureHeight() { return pictureH; }
