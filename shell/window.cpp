// Startup, the window procedure and shutdown. Everything runs on one thread: startup, every
// scene, and the window procedure (from the scenes' message pumps or from sendMessage); only the
// reading of the archive's module and textures, and the module's loading, run on threads of
// their own while the window and GL context are made.
#include <cstdio>
#include <optional>
#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "loop/frameloop.h"
#include "loop/frametiming.h"
#include "render/render.h"
#include "scenes/scenes.h"
#include "scenes/warmup.h"
#include "shell/controls.h"
#include "shell/options.h"
#include "shell/sharpsize.h"
#include "shell/shell.h"
#include "shell/startup.h"

GlContextHandle glContext = 0;
std::int32_t screenshotCounter = 0;
PictureRequest pictureRequest;

namespace {

const char* const windowClassName = "OpenGL demo";
const char* const windowTitle = "Zolda qvx OpenGL";
const char* const errorCaption = "Error";

// Set when a GL context step failed: the show still runs its loading and first frame, then
// ends, and the exit code says it failed.
bool glContextFailed = false;

// Returns normally, so createGlContext goes on with its next step after a failure. The quit
// request is only queued here.
void failGlStep(const char* text)
{
    showErrorBox(text, errorCaption);
    postQuitMessage(0);
    glContextFailed = true;
}

// What ends the show when its pump reads it: a close (the window manager's, or SIGINT and
// SIGTERM, which SDL turns into one), Alt+F4, Escape and F12.
bool asksToLeave(const Message& message)
{
    return message.window == frameLoop.window &&
           (message.message == msgClose ||
            (message.message == msgKeyDown &&
             (message.wParam == keyEscape || message.wParam == keyF12)) ||
            (message.message == msgSysKeyDown && message.wParam == keyF4 &&
             (message.lParam & keyAltDownFlag) != 0));
}

// The loading reads no message, but it looks between its steps and inside long reads whether
// one that ends the show is waiting, so that a slow load (a large or damaged file, a picture too
// large to draw fast) does not keep a viewer who has left, or a signal, waiting. The rest of the
// loading is then left out; the messages stay in the queue in their order, and the first frame's
// pump reads them as it would have after a whole load. A program that runs the show (capture)
// may have a stop test of its own, asked first (LoadingStopTest).
bool viewerLeftDuringLoading()
{
    return messageWaiting(asksToLeave);
}

}  // namespace

void createGlContext()
{
    const int format = choosePixelFormat(frameLoop.window, 16, 16, true);
    if (format == 0)
        failGlStep("Can't Find A Suitable PixelFormat.");
    if (!setPixelFormat(frameLoop.window, format))
        failGlStep("Can't Set The PixelFormat.");
    glContext = createGlContext(frameLoop.window);
    if (glContext == 0)
        failGlStep("Can't Create A GL Rendering Context.");
    if (!makeCurrent(frameLoop.window, glContext))
        failGlStep("Can't activate GLRC.");
    showCursor(false);
}

MessageResult windowProc(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                         MessageLParam lParam)
{
    switch (message) {
    case msgDestroy:
        musicStop();
        musicFree(frameLoop.music);
        restoreDisplayMode();
        deleteGlContext(glContext);
        glContext = 0;
        postQuitMessage(0);
        return 0;
    case msgKeyDown:
        if (wParam == keyEscape || wParam == keyF12) {
            postMessage(window, msgClose, 0, 0);
        } else if (wParam == keyF2) {
            // A note over the picture is not part of it: the picture is then taken from the
            // next frame, before its note is drawn.
            if (viewerControls.noteShowing) {
                viewerControls.screenshotWanted = true;
            } else {
                screenshotCounter += 1;
                saveScreenshot();
            }
        } else {
            handleControlKey(wParam, lParam);
        }
        return 0;
    default:
        return defaultWindowProcedure(window, message, wParam, lParam);
    }
}

bool runSceneChain()
{
    bool (*const scenes[])() = {runScene1, runScene2, runScene3, runScene4, runScene5};
    for (int scene = 0; scene < 5; ++scene) {
        // show --sharp: a scene's picture size is chosen at its cut.
        sharpSizeForScene(scene);
        showSceneRuns(scene);
        if (!scenes[scene]())
            return false;
    }
    return true;
}

int showMain()
{
    beginStartUp();
    noteStartUpStep("command line, data folder");
    displayWidth = 640;
    displayHeight = 480;
    if (pictureRequest.width > 0 && pictureRequest.height > 0) {
        displayWidth = pictureRequest.width;
        displayHeight = pictureRequest.height;
    }
    screenshotCounter = 0;

    if (!registerWindowClass(windowClassName, windowProc))
        return 1;
    frameLoop.window = createWindow(windowClassName, windowTitle, displayWidth, displayHeight);
    if (frameLoop.window == 0) {
        std::fprintf(stderr, "show: could not open a window (is there a display?)\n");
        return 1;
    }
    noteStartUpStep("window made");
    // The module is read from the archive and loads, and the textures are read, while the window
    // is laid out and the GL context made (no return before loadMusic or abandonMusicLoading from
    // here on; nothing else reads the archive until the textures are in).
#if !defined(__EMSCRIPTEN__)
    std::thread archiveReader([] {
        beginLoadingMusic();
        readTextureEntries();
    });
#else
    beginLoadingMusic();
#endif
    showWindow(frameLoop.window);
    noteStartUpStep("window shown");
    if (showOptions.windowed) {
        setWindowedMode(frameLoop.window, showOptions.windowWidth, showOptions.windowHeight);
    } else if (!changeDisplayMode(frameLoop.window, displayWidth, displayHeight)) {
        std::fprintf(stderr, "show: full screen is not available; playing in a %dx%d window\n",
                     displayWidth, displayHeight);
    }
    // Sharp: the picture takes the 4:3 area of what the screen or window now shows, with
    // multisampling where the GL has it cheaply; or (not =full) each scene the largest 4:3 size
    // up to it that keeps the display's frame rate, starting at the design's.
    int samples = 1;
    int frameWidth = 0, frameHeight = 0;
    PictureSize largest;
    if (showOptions.sharp && windowDrawableSize(frameLoop.window, &frameWidth, &frameHeight)) {
        const PictureFit fit = fitPicture(frameWidth, frameHeight);
        if (fit.width >= 2 && fit.height >= 2) {
            largest = {fit.width, fit.height};
            const PictureSize start = showOptions.sharpFull ? largest : sharpSizes(largest)[0];
            displayWidth = start.width;
            displayHeight = start.height;
            samples = 4;
        }
    }
    setPictureSize(frameLoop.window, displayWidth, displayHeight, samples);
    noteStartUpStep("full screen or window size");
    createGlContext();
    showWindow(frameLoop.window);
    setFocus(frameLoop.window);
    makeCurrent(frameLoop.window, glContext);
    noteStartUpStep("GL context");
    if (largest.width > 0 && !showOptions.sharpFull)
        beginSharpSizing(largest, displayRefreshRate(frameLoop.window));

    initGlState();
#if !defined(__EMSCRIPTEN__)
    archiveReader.join();
    noteStartUpStep("module and textures read");
#endif
    std::optional<LoadingStopTest> viewerLeft(std::in_place, viewerLeftDuringLoading);
    if (!loadingStopped())
        loadTextures();
    // What the loading did not get to.
    dropTextureEntries();
    noteStartUpStep("textures");
    if (!loadingStopped())
        loadModelsAndLists();
    noteStartUpStep("meshes and lists");
    // A quick start: the first frame waits for no warm-up (but with --sharp for the first scene's,
    // whose cost chooses its size); each later scene is warmed up once the scene before it has
    // shown its first frame. A show started part-way skips the scenes before (their frames are
    // not shown), and an off-line program's clock does not run with the drawing: they warm up
    // every scene first.
    const bool quickStart = !showOptions.startGiven && !frameLoop.swapEveryFrame;
    if (!loadingStopped() && quickStart) {
        warmUpFirstScene(sharpSizingActive());
        warmUpAfterFirstFrames(true);
    } else if (!loadingStopped()) {
        warmUpScenes();
    }
    frameLoop.host = &showLoopHost();
    noteStartUpStep("warm-up");
    if (!loadingStopped())
        loadMusic();
    else
        abandonMusicLoading();
    noteStartUpStep("music");
    viewerLeft.reset();
    applyViewerSettings();
    startWaiting();
    frameLoop.sceneClock.startTick = tickCount();

    // A seek, or --loop at the end, plays the chain again from where it asks.
    bool chainEnded = runSceneChain();
    while (restartShowIfWanted(chainEnded))
        chainEnded = runSceneChain();
    warmUpAfterFirstFrames(false);
    endSharpSizing();

    sendMessage(frameLoop.window, msgClose, 0, 0);
    return glContextFailed ? 1 : 0;
}
