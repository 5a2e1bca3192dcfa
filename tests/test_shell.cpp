// The frame loop, the message queue and the window procedure, with scripted ticks, messages and
// music position (headless platform, scripted music).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loop/frameloop.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "render/render.h"
#include "shell/shell.h"
#include "tests/support/tempdir.h"

namespace {

// A scene that records what the loop did with it.
struct RecordingScene {
    int updates = 0;
    int draws = 0;
    int framesLeft = 1;  // frames to run before the continue condition fails
    std::vector<int> stepsPerFrame;
    std::vector<std::uint32_t> ordersSeen;
    std::vector<std::uint32_t> rowsSeen;
    std::uint32_t advanceAfterDraw = 0;  // ms the "drawing" takes
    int stepsThisFrame = 0;
};

void recordUpdate(void* state)
{
    auto* s = static_cast<RecordingScene*>(state);
    s->updates++;
    s->stepsThisFrame++;
    s->ordersSeen.push_back(frameLoop.position.order);
    s->rowsSeen.push_back(frameLoop.position.row);
}

void recordDraw(void* state)
{
    auto* s = static_cast<RecordingScene*>(state);
    s->draws++;
    s->stepsPerFrame.push_back(s->stepsThisFrame);
    s->stepsThisFrame = 0;
    headlessAdvanceTicks(s->advanceAfterDraw);
}

bool recordKeepGoing(void* state)
{
    auto* s = static_cast<RecordingScene*>(state);
    return --s->framesLeft > 0;
}

bool runRecording(RecordingScene& scene)
{
    SceneHooks hooks;
    hooks.state = &scene;
    hooks.update = recordUpdate;
    hooks.draw = recordDraw;
    hooks.keepGoing = recordKeepGoing;
    return runFrameLoop(hooks);
}

// Drains whatever an earlier test left in the queue.
void drainQueue()
{
    Message message;
    while (peekMessage(&message))
        getMessage(&message);
}

WindowHandle makeShowWindow()
{
    static bool registered = registerWindowClass("OpenGL demo", windowProc);
    EXPECT_TRUE(registered);
    frameLoop.window = createWindow("OpenGL demo", "Zolda qvx OpenGL", 640, 480);
    return frameLoop.window;
}

}  // namespace

TEST(FrameLoop, StepsFollowElapsedMilliseconds)
{
    drainQueue();
    struct Case {
        const char* what;
        std::uint32_t startTick;
        std::uint32_t frameTime;
        int expectedSecondFrameSteps;
    };
    const Case cases[] = {
        {"no millisecond passed runs one step", 1000, 0, 1},
        {"250 ms runs 250 steps", 1000, 250, 250},
        {"a tick counter wrap is harmless", 0xFFFFFF00u, 0x180, 0x180},
        {"one millisecond runs one step", 5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headlessSetTicks(c.startTick);
        frameLoop.sceneClock.startTick = c.startTick;
        scriptedMusicSetPosition(3, 32);
        RecordingScene scene;
        scene.framesLeft = 2;
        scene.advanceAfterDraw = c.frameTime;
        EXPECT_TRUE(runRecording(scene));
        ASSERT_EQ(scene.stepsPerFrame.size(), 2u);
        EXPECT_EQ(scene.stepsPerFrame[1], c.expectedSecondFrameSteps);
        for (std::size_t i = 0; i < scene.ordersSeen.size(); ++i) {
            EXPECT_EQ(scene.ordersSeen[i], 3u);
            EXPECT_EQ(scene.rowsSeen[i], 32u);
        }
    }
}

TEST(FrameLoop, FirstFrameCountsOnlyTimeAfterSetUp)
{
    drainQueue();
    frameLoop.sceneClock.startTick = 100;
    // 5 seconds of set-up before the loop starts: never caught up.
    headlessSetTicks(5100);
    RecordingScene scene;
    EXPECT_TRUE(runRecording(scene));
    EXPECT_EQ(scene.stepsPerFrame, std::vector<int>{1});
    EXPECT_EQ(frameLoop.sceneClock.lastElapsed, 5000u);
}

TEST(FrameLoop, PositionWordIsSplitIntoOrderAndRow)
{
    setMusicPosition((32u << 16) | 3u);
    EXPECT_EQ(frameLoop.position.order, 3u);
    EXPECT_EQ(frameLoop.position.row, 32u);
    setMusicPosition(0xFFFFFFFFu);
    EXPECT_EQ(frameLoop.position.order, 0xFFFFu);
    EXPECT_EQ(frameLoop.position.row, 0xFFFFu);
}

TEST(FrameLoop, OneMessagePerFrameAndQuitStopsBeforeDrawing)
{
    drainQueue();
    headlessSetTicks(0);
    frameLoop.sceneClock.startTick = 0;
    // Three thread messages (no window: dispatched nowhere), then the quit message.
    for (int i = 0; i < 3; ++i)
        postMessage(0, msgKeyUp, 0, 0);
    postQuitMessage(0);
    const int swapsBefore = headlessSwapCount();
    RecordingScene scene;
    scene.framesLeft = 100;
    EXPECT_FALSE(runRecording(scene));
    // One message a frame: three frames drawn, the fourth met the quit message.
    EXPECT_EQ(scene.draws, 3);
    EXPECT_EQ(scene.updates, 3);
    EXPECT_EQ(headlessSwapCount() - swapsBefore, 0);  // no GL context: swaps do nothing
}

TEST(Queue, PeekDoesNotRemoveAndGetReturnsZeroForQuit)
{
    drainQueue();
    postMessage(0, msgKeyDown, 65, 0);
    Message message;
    ASSERT_TRUE(peekMessage(&message));
    ASSERT_TRUE(peekMessage(&message));
    EXPECT_EQ(message.wParam, 65u);
    EXPECT_EQ(getMessage(&message), 1);
    EXPECT_FALSE(peekMessage(&message));
    postQuitMessage(0);
    postMessage(0, msgKeyDown, 66, 0);
    // Waiting messages come before the quit message.
    EXPECT_EQ(getMessage(&message), 1);
    EXPECT_EQ(message.wParam, 66u);
    EXPECT_EQ(getMessage(&message), 0);
    EXPECT_EQ(message.message, msgQuit);
    EXPECT_FALSE(peekMessage(&message));
}

TEST(Window, KeysThatCloseTheShowRunTheCleanUpOnce)
{
    struct Case {
        const char* what;
        std::uint32_t message;
        MessageWParam key;
        MessageLParam flags;
    };
    const Case cases[] = {
        {"Escape", msgKeyDown, keyEscape, 1},
        {"F12", msgKeyDown, keyF12, 1},
        {"Alt+F4", msgSysKeyDown, keyF4, 1 | keyAltDownFlag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drainQueue();
        headlessSetTicks(0);
        frameLoop.sceneClock.startTick = 0;
        scriptedMusicSetPosition(0, 0);
        const WindowHandle window = makeShowWindow();
        ASSERT_NE(window, 0u);
        const int stopsBefore = scriptedMusicStopCount();

        postMessage(window, c.message, c.key, c.flags);
        // The scene pumps the key, the close it leads to, then meets the quit message.
        RecordingScene scene;
        scene.framesLeft = 100;
        EXPECT_FALSE(runRecording(scene));
        EXPECT_EQ(scene.draws, c.message == msgSysKeyDown ? 1 : 2);
        EXPECT_FALSE(isWindow(window));
        EXPECT_EQ(scriptedMusicStopCount() - stopsBefore, 1);
        // The shell's own close at the end finds no window.
        EXPECT_EQ(sendMessage(window, msgClose, 0, 0), 0);
        EXPECT_EQ(scriptedMusicStopCount() - stopsBefore, 1);
    }
}

// Events from the window system reach the window while it exists; once it is gone they have
// nobody to go to, and as messages with no window they would be read before the quit message.
TEST(Window, NativeEventsReachOnlyALiveWindow)
{
    struct Case {
        const char* what;
        bool destroyFirst;
        std::uint32_t message;
        MessageWParam key;
        int draws;  // frames drawn before the pump meets the quit message
    };
    const Case cases[] = {
        {"Escape for the live window closes it", false, msgKeyDown, keyEscape, 2},
        {"a key after the window is gone", true, msgKeyDown, MessageWParam('A'), 0},
        {"Escape after the window is gone", true, msgKeyDown, keyEscape, 0},
        {"a close request after the window is gone", true, msgClose, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drainQueue();
        headlessSetTicks(0);
        frameLoop.sceneClock.startTick = 0;
        const WindowHandle window = makeShowWindow();
        ASSERT_NE(window, 0u);
        if (c.destroyFirst)
            destroyWindow(window);  // its clean-up posts the quit message
        headlessQueueNativeEvent(c.message, c.key, 1);
        RecordingScene scene;
        scene.framesLeft = 100;
        EXPECT_FALSE(runRecording(scene));
        EXPECT_EQ(scene.draws, c.draws);
        EXPECT_FALSE(isWindow(window));
    }
    drainQueue();
}

TEST(Window, OtherKeysDoNothing)
{
    drainQueue();
    const WindowHandle window = makeShowWindow();
    for (MessageWParam key : {MessageWParam('A'), MessageWParam(13), keyF4, MessageWParam(112)})
        EXPECT_EQ(sendMessage(window, msgKeyDown, key, 1), 0);
    EXPECT_TRUE(isWindow(window));
    Message message;
    EXPECT_FALSE(peekMessage(&message));
    destroyWindow(window);
    drainQueue();
}

TEST(Screenshot, F2NumbersFilesAndWritesThePictureBottomUp)
{
    TempDir dir;
    ASSERT_TRUE(headlessMakeGlContext());
    displayWidth = 640;
    displayHeight = 480;
    // A picture whose top half is red and bottom half blue.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 240, 640, 240);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    drainQueue();
    const WindowHandle window = makeShowWindow();
    screenshotCounter = 0;
    for (int i = 0; i < 100; ++i)
        sendMessage(window, msgKeyDown, keyF2, 1);
    EXPECT_EQ(screenshotCounter, 100);
    for (const char* name : {"screen01.raw", "screen10.raw", "screen99.raw", "screen100.raw"}) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> bytes = readFileBytes(dir.path() + "/" + name);
        ASSERT_EQ(bytes.size(), 921600u);
        // First row is the bottom: blue; last row the top: red.
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[2], 255);
        EXPECT_EQ(bytes[921600 - 3], 255);
        EXPECT_EQ(bytes[921600 - 1], 0);
    }
    EXPECT_FALSE(fileExists(dir.path() + "/screen00.raw"));
    EXPECT_FALSE(fileExists(dir.path() + "/screen101.raw"));
    destroyWindow(window);
    drainQueue();
}

// Pictures of an earlier run stay: each F2 takes the next number that is free, in the folder
// the show was started in (screenshotFolder), whatever the working folder is.
TEST(Screenshot, F2NeverOverwritesAndTakesTheNextFreeNumber)
{
    TempDir dir;
    ASSERT_TRUE(headlessMakeGlContext());
    const std::string shots = dir.path() + "/shots";
    std::filesystem::create_directory(shots);
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    ASSERT_TRUE(writeFileBytes(shots + "/screen01.raw", old));
    ASSERT_TRUE(writeFileBytes(shots + "/screen03.raw", old));

    drainQueue();
    const WindowHandle window = makeShowWindow();
    screenshotFolder = shots;
    screenshotCounter = 0;
    for (int i = 0; i < 3; ++i)
        sendMessage(window, msgKeyDown, keyF2, 1);
    screenshotFolder.clear();
    EXPECT_EQ(screenshotCounter, 5);
    EXPECT_EQ(readFileBytes(shots + "/screen01.raw"), old);
    EXPECT_EQ(readFileBytes(shots + "/screen03.raw"), old);
    for (const char* name : {"screen02.raw", "screen04.raw", "screen05.raw"})
        EXPECT_EQ(readFileBytes(shots + "/" + name).size(), 921600u) << name;
    EXPECT_FALSE(fileExists(dir.path() + "/screen02.raw"));
    destroyWindow(window);
    drainQueue();
}

// A screenshot that cannot be written is reported on stderr; the show plays on.
TEST(Screenshot, UnwritableDirectoryWritesNothingAndGoesOn)
{
    TempDir dir;
    ASSERT_TRUE(headlessMakeGlContext());
    drainQueue();
    headlessSetTicks(0);
    frameLoop.sceneClock.startTick = 0;
    const WindowHandle window = makeShowWindow();
    ASSERT_EQ(chdir("/proc"), 0);  // nobody may create files here, root included
    screenshotCounter = 4;
    postMessage(window, msgKeyDown, keyF2, 1);
    RecordingScene scene;
    scene.framesLeft = 3;
    ::testing::internal::CaptureStderr();
    const bool played = runRecording(scene);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(played);
    EXPECT_EQ(scene.draws, 3);
    EXPECT_TRUE(isWindow(window));
    EXPECT_EQ(screenshotCounter, 5);
    // One line, naming the file and the reason the system gave.
    const std::string prefix = "show: could not create screen05.raw in the working folder: ";
    EXPECT_EQ(errors.rfind(prefix, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(fileExists("/proc/screen05.raw"));
    destroyWindow(window);
    drainQueue();
}

// After a failed GL step no context is current and reading the picture gives nothing: the file
// must hold a black picture, not whatever the memory held. The allocator is made to hand out
// memory filled with a non-zero byte from its heap, which a fresh large block would not be.
TEST(Screenshot, WithoutAGlContextTheFileIsBlack)
{
    TempDir dir;
    drainQueue();
    deleteGlContext(1);  // whatever context an earlier test made
    headlessFailGlStep(3);
    frameLoop.window = makeShowWindow();
    ::testing::internal::CaptureStderr();
    createGlContext();
    ::testing::internal::GetCapturedStderr();
    headlessFailGlStep(0);
    EXPECT_EQ(glContext, 0u);

    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    std::free(std::malloc(4 << 20));
    mallopt(M_PERTURB, 0xA5);
    screenshotCounter = 0;
    sendMessage(frameLoop.window, msgKeyDown, keyF2, 1);
    mallopt(M_PERTURB, 0);

    const std::vector<unsigned char> bytes = readFileBytes(dir.path() + "/screen01.raw");
    ASSERT_EQ(bytes.size(), 921600u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 921600);
    destroyWindow(frameLoop.window);
    drainQueue();
}
