// The viewer's controls on the headless platform and the scripted music: what each key asks of
// the show, and the frame loop standing still while the music is held. (A seek's picture is in
// tests/test_seek.cpp: it forks, which a process with a GL context already made cannot.)
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


#include "loop/frameloop.h"
#include "loop/frametiming.h"
#include "music/scripted.h"
#include "platform/headless.h"
#include "shell/controls.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

// The restart order expected when a seek runs off the end of the show. With all bits set it cannot
// be mistaken for one of the small orders in the table.
constexpr std::uint32_t pastTheEnd = 0xFFFFFFFFu;
constexpr MessageLParam repeat = keyRepeatFlag;

// The defaults let a row name just its key: {keyRight} is a fresh press 100 ms after the one
// before, which counts as quick succession. A row that needs the earlier press forgotten gives its
// own wait, such as 2000.
struct KeyPress {
    MessageWParam key;
    MessageLParam flags = 0;
    std::uint32_t waitMs = 100;  // before the press
};

struct KeyCase {
    const char* what;
    std::uint32_t order;  // where the show stands
    std::vector<KeyPress> keys;
    // What the show is then asked to do: a restart at this order (none: no seek).
    bool seeks;
    // Compared only when `seeks` is true; the 0 in the other rows is a filler, not an expected
    // order.
    std::uint32_t restartOrder;
    bool paused, muted;
    // Whole percent and milliseconds here, while the music is checked in fractions and seconds:
    // 110 becomes 1.1 and -1000 becomes -1.0.
    int volumePercent, offsetMs;
};

}  // namespace

// Feeds each row's presses straight to handleControlKey and then compares two sides: what the
// controls and the frame loop recorded, and what reached the scripted music. No frame loop runs,
// so a seek is seen as a request and is not carried out.
TEST(Controls, EachKeyAsksTheShowForWhatItsNameSays)
{
    char previous[4096];
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(SHOW_DATA_DIR), 0);  // the song, for where its orders end
    // A step is 10 %, so from 100 % ten presses reach 0 or 200 and the eleventh shows that the
    // volume stops there.
    const std::vector<KeyPress> elevenMinus(11, KeyPress{keyMinus});
    const std::vector<KeyPress> elevenPlus(11, KeyPress{keyPadPlus});
    // At 5 ms a press, 200 presses reach -1000 ms; the 201st would give -1005 and must change
    // nothing.
    std::vector<KeyPress> manyOpen(201, KeyPress{keyOpenBracket});
    // The Page rows rest on the show's scene starts: order 5 lies in the scene that starts at 4,
    // with 0 the start of the one before and 6 of the one after. Order 8 is already in the last
    // scene, and 9 is the song's last order.
    const KeyCase cases[] = {
        {"Right: the next order", 5, {{keyRight}}, true, 6, false, false, 100, 0},
        {"Right twice in quick succession: two orders on", 5, {{keyRight}, {keyRight}}, true, 7, false, false, 100, 0},
        {"Right held down seeks once", 5, {{keyRight}, {keyRight, repeat}, {keyRight, repeat}}, true, 6, false, false, 100, 0},
        {"Left: the start of this order", 5, {{keyLeft}}, true, 5, false, false, 100, 0},
        {"Left again: the previous order", 5, {{keyLeft}, {keyLeft}}, true, 4, false, false, 100, 0},
        {"Left again after the note has gone: this order again", 5, {{keyLeft}, {keyLeft, 0, 2000}}, true, 5, false, false, 100, 0},
        {"Page Down: the next scene", 5, {{keyPageDown}}, true, 6, false, false, 100, 0},
        {"Page Up: the start of this scene", 5, {{keyPageUp}}, true, 4, false, false, 100, 0},
        {"Page Up again: the previous scene", 5, {{keyPageUp}, {keyPageUp}}, true, 0, false, false, 100, 0},
        {"Home: from the start", 7, {{keyHome}}, true, 0, false, false, 100, 0},
        {"Page Down in the last scene: past the end", 8, {{keyPageDown}}, true, pastTheEnd, false, false, 100, 0},
        {"Right from the last order: past the end", 9, {{keyRight}}, true, pastTheEnd, false, false, 100, 0},
        {"Space: paused", 5, {{keySpace}}, false, 0, true, false, 100, 0},
        {"Space twice: playing again", 5, {{keySpace}, {keySpace}}, false, 0, false, false, 100, 0},
        {"Space held down pauses once", 5, {{keySpace}, {keySpace, repeat}}, false, 0, true, false, 100, 0},
        {"M: muted", 5, {{'M'}}, false, 0, false, true, 100, 0},
        {"M then +: heard again, a step louder", 5, {{'M'}, {keyPlus}}, false, 0, false, false, 110, 0},
        {"- eleven times: silent, not below", 5, elevenMinus, false, 0, false, false, 0, 0},
        {"+ on the keypad eleven times: 200 %", 5, elevenPlus, false, 0, false, false, 200, 0},
        {"]: the picture 5 ms later", 5, {{keyCloseBracket}}, false, 0, false, false, 100, 5},
        {"[ 201 times: 1000 ms earlier, not more", 5, manyOpen, false, 0, false, false, 100, -1000},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Controls, loop and music are global, so each row starts by clearing what the last one
        // left. The music is resumed as well, to agree with the fresh `paused` flag.
        viewerControls = ViewerControls{};
        frameLoop.restartWanted = false;
        frameLoop.position.order = c.order;
        musicPause(false);
        // Each row's presses are timed from the same tick: two quick ones fall at 10100 and 10200,
        // while the Left that comes after the note has gone falls at 12100.
        headlessSetTicks(10000);
        for (const KeyPress& press : c.keys) {
            headlessAdvanceTicks(press.waitMs);
            // The 1 sits in the low bits, where a Windows key message holds its repeat count, so
            // rows give just the held-down flag. A repeat that changes nothing must still be
            // reported as handled.
            EXPECT_TRUE(handleControlKey(press.key, press.flags | 1));
        }
        EXPECT_EQ(frameLoop.restartWanted, c.seeks);
        if (c.seeks) {
            EXPECT_EQ(viewerControls.restartOrder, c.restartOrder);
        }
        EXPECT_EQ(viewerControls.paused, c.paused);
        EXPECT_EQ(scriptedMusicPaused(), c.paused);
        EXPECT_EQ(viewerControls.muted, c.muted);
        EXPECT_EQ(viewerControls.volumePercent, c.volumePercent);
        // Muting silences the music but leaves volumePercent alone: after M the setting is still
        // 100 while the music plays at 0.0.
        EXPECT_DOUBLE_EQ(scriptedMusicVolume(), c.muted ? 0.0 : c.volumePercent / 100.0);
        EXPECT_EQ(viewerControls.offsetMs, c.offsetMs);
        EXPECT_DOUBLE_EQ(scriptedMusicPictureOffset(), c.offsetMs / 1000.0);
        EXPECT_TRUE(viewerControls.noteShowing);
    }
    EXPECT_FALSE(handleControlKey('Q', 1)) << "not a control";
    // The last row leaves the picture offset at -1000 ms. The defaults are restored first and then
    // applied, so that later tests do not inherit it.
    viewerControls = ViewerControls{};
    frameLoop.restartWanted = false;
    musicPause(false);
    applyViewerSettings();
    ASSERT_EQ(chdir(previous), 0);
}

namespace {

// A scene that pauses the music at its third frame: the position source resumes it after a
// number of reads while held.
struct PausedScene {
    int frame = 0;
    std::vector<int> steps;  // per frame run
    // Updates since the last draw; the draw hook moves the count into `steps` and clears it, so
    // steps[n] is what ran ahead of frame n.
    int stepsThisFrame = 0;
    int heldReads = 0;
    int swapsWhileHeld = 0;
};
// The music's position source is a plain function without a state argument, so it finds the scene
// through this pointer.
PausedScene* pausedScene = nullptr;
int heldAsked = 0;

std::uint32_t pausedPosition()
{
    // Reads are counted only while the music is paused. The 40th resumes it, which is what lets
    // the loop out of its wait, and the count then stays at 40.
    if (scriptedMusicPaused() && ++pausedScene->heldReads == 40)
        musicPause(false);
    // The order is in the low 16 bits and the row above them: order 2, row 5. The position is the
    // same on every read.
    return 2u | (5u << 16);
}

// Zero seconds means the row is heard now, so the question is counted without adding a wait that
// would upset the step counts.
double heldSeconds(std::uint32_t)
{
    ++heldAsked;
    return 0.0;
}

}  // namespace

TEST(Controls, WhileTheMusicIsHeldTheSceneClockStandsStillAndTheNextFrameIsHeldForItsRow)
{
    ASSERT_TRUE(headlessMakeGlContext());
    // Sleeping moves the headless clock on without taking real time, so the held stretch costs
    // ticks but does not slow the test.
    headlessSetInstantSleep(true);
    headlessSetTicks(1000);
    // Matches the clock set above, so the first frame has no backlog of steps to run.
    frameLoop.sceneClock.startTick = 1000;
    PausedScene scene;
    pausedScene = &scene;
    heldAsked = 0;
    scriptedMusicSetSource(pausedPosition);
    scriptedMusicSetSecondsUntilHeard(heldSeconds);
    SceneHooks hooks;
    hooks.state = &scene;
    hooks.update = [](void* s) { static_cast<PausedScene*>(s)->stepsThisFrame++; };
    // The steps are recorded before the clock moves, so the 10 ms a frame takes show up as ten
    // steps in the next one. `frame` is raised later, in keepGoing, so 2 here is the third frame,
    // and the pause begins once its time has been counted.
    hooks.draw = [](void* s) {
        auto* p = static_cast<PausedScene*>(s);
        p->steps.push_back(p->stepsThisFrame);
        p->stepsThisFrame = 0;
        headlessAdvanceTicks(10);  // each frame takes 10 ms
        if (p->frame == 2)
            musicPause(true);
    };
    hooks.keepGoing = [](void* s) { return ++static_cast<PausedScene*>(s)->frame < 6; };
    // The swap count carries over from earlier tests, so only the difference is meaningful.
    const int swapsBefore = headlessSwapCount();
    EXPECT_TRUE(runFrameLoop(hooks));
    // The source goes before the pointer is cleared, since pausedPosition follows that pointer
    // whenever the music is paused.
    scriptedMusicSetSource(nullptr);
    scriptedMusicSetSecondsUntilHeard(nullptr);
    pausedScene = nullptr;

    ASSERT_EQ(scene.steps.size(), 6u);
    EXPECT_EQ(scene.heldReads, 40) << "the loop went on reading while held";
    // Each frame runs the 10 ms the one before took; the frame after the pause only the last
    // millisecond of the wait, not the 40 the clock moved while the music was held.
    EXPECT_EQ(scene.steps[2], 10);
    EXPECT_EQ(scene.steps[3], 1);
    EXPECT_EQ(scene.steps[4], 10);
    EXPECT_EQ(headlessSwapCount() - swapsBefore, 6) << "nothing is swapped while held";
    EXPECT_EQ(heldAsked, 2) << "the scene's first frame and the first after the pause are held";
}

TEST(Controls, TheViewersOptionsTakeOnlyValuesInTheirRange)
{
    struct Case {
        std::vector<const char*> args;
        bool accepted;
    };
    // Both ends of each range are tried with the value just beyond: 0 and 200 against -1 and 201,
    // ±1000 against ±1001. A number with trailing text is refused whole, and a value may start
    // with a minus sign or be joined by an equals sign.
    const Case cases[] = {
        {{"--volume", "0"}, true},
        {{"--volume", "200"}, true},
        {{"--volume", "201"}, false},
        {{"--volume", "-1"}, false},
        {{"--volume", "50%"}, false},
        {{"--av-offset", "-1000"}, true},
        {{"--av-offset=1000"}, true},
        {{"--av-offset", "1001"}, false},
        {{"--av-offset", "-1001"}, false},
        {{"--av-offset", "five"}, false},
        {{"--loop", "--wait", "--mute", "--audio-device", "Speakers"}, true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"show"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A joined option such as --av-offset=1000 is a single argument, so the second is read
        // only where there is one.
        SCOPED_TRACE(c.args[0] + std::string(c.args.size() > 1 ? std::string(" ") + c.args[1] : ""));
        ShowOptions options;
        std::string error;
        EXPECT_EQ(parseShowOptions(int(argv.size()), argv.data(), &options, &error), c.accepted) << error;
    }
    ShowOptions options;
    std::string error;
    const char* argv[] = {"show", "--av-offset", "-50", "--volume", "80", "--loop"};
    ASSERT_TRUE(parseShowOptions(6, argv, &options, &error)) << error;
    EXPECT_TRUE(options.avOffsetGiven);
    EXPECT_EQ(options.avOffsetMs, -50);
    EXPECT_EQ(options.volumePercent, 80);
    EXPECT_TRUE(options.loop);
}

TEST(Controls, TheOffsetIsKeptPerDeviceAndADamagedFileIsLeftAlone)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/show-offsets-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string config = std::string(folder) + "/config";
    // Set before the path is asked for. The config folder does not exist yet, so the first save
    // has to make it and the folder inside it.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string path = offsetStorePath();
    EXPECT_EQ(path, config + "/zolda-qvx/av-offsets.txt");

    // An arbitrary mark: a failed load must leave the caller's value as it was.
    int ms = 99;
    EXPECT_FALSE(loadStoredOffset(nullptr, &ms)) << "no file yet";
    EXPECT_EQ(ms, 99);
    EXPECT_TRUE(saveStoredOffset(nullptr, 40)) << "the folders are made";
    EXPECT_TRUE(saveStoredOffset("Headphones", -150));
    // Replaces the 40 saved for the default device; the loads below check that the entry for
    // Headphones survives the rewrite.
    EXPECT_TRUE(saveStoredOffset(nullptr, 35));
    ASSERT_TRUE(loadStoredOffset(nullptr, &ms));
    EXPECT_EQ(ms, 35);
    ASSERT_TRUE(loadStoredOffset("Headphones", &ms));
    EXPECT_EQ(ms, -150);
    EXPECT_FALSE(loadStoredOffset("Television", &ms));

    // Damaged: a line that is not "MS<tab>DEVICE", an offset out of range, a cut last line.
    for (const char* text : {"35\tdefault\nrubbish\n", "5000\tdefault\n", "35\tdefau"}) {
        // One bad line condemns the whole file: the first text holds a good entry for the default
        // device, yet loading it must fail.
        SCOPED_TRACE(text);
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
        ms = 7;
        EXPECT_FALSE(loadStoredOffset(nullptr, &ms));
        EXPECT_EQ(ms, 7) << "the default kept";
        // Saving must refuse too, since writing a new file would wipe out what the damaged one
        // still holds.
        EXPECT_FALSE(saveStoredOffset(nullptr, 10));
        file = std::fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr);
        char back[64] = "";
        const std::size_t read = std::fread(back, 1, sizeof back - 1, file);
        std::fclose(file);
        EXPECT_EQ(std::string(back, read), text) << "left as it was";
    }
    // From the inside out, because a folder can be removed only once it is empty.
    std::remove(path.c_str());
    std::remove((config + "/zolda-qvx").c_str());
    std::remove(config.c_str());
    std::remove(folder);
    unsetenv("XDG_CONFIG_HOME");
}
