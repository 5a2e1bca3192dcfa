// The show's calls at the frame loop's points (FrameLoopHost, loop/frameloop.h): the frame
// statistics, the warm-up of the next scene in a black wait, and a test mark over every frame.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "loop/frameloop.h"
#include "scenes/warmup.h"
#include "shell/controls.h"
#include "shell/framestats.h"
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

class ShowLoopHost : public FrameLoopHost {
public:
    void sceneEntered() override { beginSceneStats(); }
    void frameDrawn() override
    {
        if (syncMarkWanted())
            drawSyncMark();
        drawControlNote();
    }
    bool wantsRedraw() override { return viewerControls.noteShowing; }
    void frameShown() override { noteStatsFrame(); }
    void blackWait(int nextScene) override { warmUpScene(nextScene); }
};

}  // namespace

FrameLoopHost& showLoopHost()
{
    static ShowLoopHost host;
    return host;
}
