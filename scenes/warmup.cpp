// Each scene's first frame drawn off screen at start-up (scenes/warmup.h).
#include "scenes/warmup.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdint>

#include "scenes/scene1.h"
#include "scenes/scene2.h"
#include "scenes/scene3.h"
#include "scenes/scene4.h"
#include "scenes/scene5.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"
#include "shell/frametiming.h"
#include "shell/shell.h"

namespace {

// The steps a first frame runs: about one frame's worth of milliseconds after the scene's entry,
// enough for a scene that fades in to draw.
constexpr int firstFrameSteps = 16;

// For a scene whose drawing changes nothing.
template <typename State>
void noFrameEffects(State&)
{
}

// A scene's first frame: its set-up, its entry states, the steps at row 0 of its first order,
// the frame effects and the drawing.
template <typename State, void (*SetUp)(State&), void (*Update)(State&, std::uint32_t, std::uint32_t),
          void (*Draw)(const State&), void (*FrameEffects)(State&) = noFrameEffects<State>>
void drawFirstFrame(std::uint32_t order, bool entryStates)
{
    State state;
    SetUp(state);
    if (entryStates)
        setSceneEntryStates();
    musicPosition.order = order;
    musicPosition.row = 0;
    for (int i = 0; i < firstFrameSteps; ++i)
        Update(state, order, 0);
    FrameEffects(state);
    Draw(state);
}

void drawScene2(const Scene2State& state)
{
    scene2Draw(state, musicPosition.order);
}

struct SceneFirstFrame {
    std::uint32_t order;  // the order the scene enters at
    void (*draw)(std::uint32_t order);
};

constexpr int sceneCount = 5;

[[maybe_unused]] const SceneFirstFrame firstFrames[sceneCount] = {
    {0, [](std::uint32_t order) { drawFirstFrame<Scene1State, scene1SetUp, scene1Update, scene1Draw>(order, true); }},
    {4, [](std::uint32_t order) { drawFirstFrame<Scene2State, scene2SetUp, scene2Update, drawScene2, scene2FrameEffects>(order, false); }},
    {6, [](std::uint32_t order) { drawFirstFrame<Scene3State, scene3SetUp, scene3Update, scene3Draw>(order, true); }},
    {7, [](std::uint32_t order) { drawFirstFrame<Scene4State, scene4SetUp, scene4Update, scene4Draw>(order, true); }},
    {8, [](std::uint32_t order) { drawFirstFrame<Scene5State, scene5SetUp, scene5Update, scene5Draw>(order, true); }},
};

// Draws scene `scene`'s first frame and waits until the GL has finished: seconds taken.
[[maybe_unused]] double timedDraw(int scene)
{
    const auto start = std::chrono::steady_clock::now();
    firstFrames[scene].draw(firstFrames[scene].order);
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Draws scene `scene`'s first frame twice; the second draw's time becomes its cost in the
// look-ahead, and both go to `note`.
[[maybe_unused]] void drawTwice(int scene, void (*note)(int, double, double))
{
    const double first = timedDraw(scene);
    const double again = timedDraw(scene);
    frameLookAhead.setSceneCost(scene, again);
    note(scene, first, again);
}

}  // namespace

namespace {

// Runs `draws` with every state it may change put back afterwards, and the back buffer cleared.
template <typename Draws>
void offScreen(Draws draws)
{
    const std::uint32_t randomState = showRandomState;
    const MusicPosition position = musicPosition;
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    const GLenum matrixModes[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
    const GLenum matrixQueries[] = {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX};
    GLfloat matrices[3][16];
    for (int i = 0; i < 3; ++i)
        glGetFloatv(matrixQueries[i], matrices[i]);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);

    draws();

    for (int i = 0; i < 3; ++i) {
        glMatrixMode(matrixModes[i]);
        glLoadMatrixf(matrices[i]);
    }
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(static_cast<GLenum>(matrixMode));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    musicPosition = position;
    showRandomState = randomState;
}

}  // namespace

void warmUpScenes()
{
#ifdef __EMSCRIPTEN__
    // WebGL draws everything with one shader program made when the context is; there is no
    // pipeline per state combination to pay for, and the browser's GL layer keeps no attribute
    // stack to put the states back with.
#else
    // The scenes in the order of the chain, each drawn on the states the one before left, as
    // they are met in the show.
    offScreen([] {
        for (int scene = 0; scene < sceneCount; ++scene)
            drawTwice(scene, noteWarmUpFrames);
    });
#endif
}

void warmUpScene(int scene)
{
#ifndef __EMSCRIPTEN__
    // A black wait before an earlier order (scene 2 fades out and in again inside itself) is not
    // the one before this scene's entry: its first frame is an order or more away.
    if (scene < 0 || scene >= sceneCount || musicPosition.order + 1 < firstFrames[scene].order)
        return;
    offScreen([scene] { drawTwice(scene, noteWarmUpBeforeEntry); });
#else
    (void)scene;
#endif
}
