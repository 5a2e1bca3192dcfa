// The show's calls at the frame loop's points (FrameLoopHost, loop/frameloop.h): the frame
// statistics, the warm-up of the next scene in a black wait, and a test mark over every frame.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "loop/frameloop.h"
#include "render/render.h"
#include "scenes/warmup.h"
#include "shell/controls.h"
#include "shell/framestats.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

// Test-only (SHOW_SYNC_TEST_MARK=1, for bench/sync_meter.sh --show): every frame drawn gets a
// 16-pixel square at the centre of the picture, white in the scenes the chain enters second and
// fourth and black in the others, so that a watcher of the screen sees the moment each scene's
// first frame is shown.
bool syncMarkWanted()
{
    static const bool wanted = [] {
        const char* mark = std::getenv("SHOW_SYNC_TEST_MARK");
        return mark != nullptr && std::strcmp(mark, "1") == 0;
    }();
    return wanted;
}

void drawSyncMark()
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float level = frameLoop.scenesEntered % 2 == 0 ? 1.0f : 0.0f;
    // The states it changes are read and put back, so that the frame after it draws as if no
    // mark had been made.
    GLfloat clearColour[4] = {};
    GLint scissorBox[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    const bool scissoring = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport[0] + viewport[2] / 2 - 8, viewport[1] + viewport[3] / 2 - 8, 16, 16);
    glClearColor(level, level, level, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    if (!scissoring)
        glDisable(GL_SCISSOR_TEST);
}

// --gentle: the stretches of the show that fail the flash test (capture --flash-report, at 60
// fps and at any size; docs/capture.md), by the music's order and row, each from a little
// before to a little after. Within them each picture is mixed with the one shown before it:
// the brightness at each place follows the drawing with a time constant of gentleSeconds, so
// no place turns fast enough, often, to flash.
struct GentleStretch {
    std::uint32_t fromOrder, fromRow, untilOrder, untilRow;  // until: not included
};
constexpr GentleStretch gentleStretches[] = {
    {2, 0, 3, 0},    // 0:17–0:21, the overlay flicker of order 2
    {4, 14, 4, 30},  // 0:36–0:39, Scene 2's flickering stack
    {5, 26, 6, 0},   // 0:47–0:52, the same
    {6, 10, 8, 8},   // 0:53–1:11, Scene 3's lattice and Scene 4's falling cubes
};
constexpr double gentleSeconds = 0.3;

bool inGentleStretch(const MusicPosition& at)
{
    const std::uint32_t here = at.order << 8 | at.row;
    for (const GentleStretch& s : gentleStretches)
        if (here >= (s.fromOrder << 8 | s.fromRow) && here < (s.untilOrder << 8 | s.untilRow))
            return true;
    return false;
}

void gentleFrame()
{
    if (!inGentleStretch(frameLoop.position)) {
        forgetDampedFrame();
        return;
    }
    // The frame's steps are its milliseconds.
    const double seconds = std::max(1, frameLoop.sceneClock.stepCount) / 1000.0;
    dampFrame(float(std::exp(-seconds / gentleSeconds)));
}

class ShowLoopHost : public FrameLoopHost {
public:
    int runningScene = 0;          // the chain's scene whose loop runs (showSceneRuns)
    bool warmUpAfterFirst = false;  // warmUpAfterFirstFrames
    bool firstFramePending = false;  // the running scene has not shown a frame yet

    void sceneEntered() override
    {
        beginSceneStats();
        firstFramePending = true;
    }
    void frameDrawn() override
    {
        if (showOptions.gentle)
            gentleFrame();
        if (syncMarkWanted())
            drawSyncMark();
        offerSeekPicture();
        drawControlNote();
    }
    bool wantsRedraw() override { return viewerControls.noteShowing; }
    void frameShown() override
    {
        noteStatsFrame();
        if (firstFramePending) {
            firstFramePending = false;
            if (warmUpAfterFirst)
                warmUpSceneAfter(runningScene);
        }
    }
    void blackWait(int nextScene) override { warmUpScene(nextScene); }
};

ShowLoopHost& theHost()
{
    static ShowLoopHost host;
    return host;
}

}  // namespace

FrameLoopHost& showLoopHost()
{
    return theHost();
}

void showSceneRuns(int scene)
{
    theHost().runningScene = scene;
}

void warmUpAfterFirstFrames(bool wanted)
{
    theHost().warmUpAfterFirst = wanted;
}
