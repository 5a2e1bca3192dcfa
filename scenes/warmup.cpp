// Each scene's first frame drawn off screen at start-up (scenes/warmup.h).
#include "scenes/warmup.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "assets/assetfiles.h"
#include "loop/frameloop.h"
#include "scenes/scene1.h"
#include "scenes/scene2.h"
#include "scenes/scene3.h"
#include "scenes/scene4.h"
#include "scenes/scene5.h"
#include "render/render.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"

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
    frameLoop.position.order = order;
    frameLoop.position.row = 0;
    for (int i = 0; i < firstFrameSteps; ++i)
        Update(state, order, 0);
    FrameEffects(state);
    Draw(state);
}

void drawScene2(const Scene2State& state)
{
    scene2Draw(state, frameLoop.position.order);
}

// Scene 2 keeps the states the scene before it left; it has two frames in the table below.
void drawScene2FirstFrame(std::uint32_t order)
{
    drawFirstFrame<Scene2State, scene2SetUp, scene2Update, drawScene2, scene2FrameEffects>(order, false);
}

struct SceneFirstFrame {
    int scene;            // 0: the first of the chain
    std::uint32_t order;  // the order the frame is drawn at
    void (*draw)(std::uint32_t order);
};

constexpr int sceneCount = 5;

// Each scene's first frame, and the first frame after a black picture inside a scene: scene 2
// fades to black at the end of order 4 and comes back in order 5 with paths and rays of its own,
// which the software GL compiles code for the first time they are drawn.
const SceneFirstFrame firstFrames[] = {
    {0, 0, [](std::uint32_t order) { drawFirstFrame<Scene1State, scene1SetUp, scene1Update, scene1Draw>(order, true); }},
    {1, 4, drawScene2FirstFrame},
    {1, 5, drawScene2FirstFrame},
    {2, 6, [](std::uint32_t order) { drawFirstFrame<Scene3State, scene3SetUp, scene3Update, scene3Draw>(order, true); }},
    {3, 7, [](std::uint32_t order) { drawFirstFrame<Scene4State, scene4SetUp, scene4Update, scene4Draw>(order, true); }},
    {4, 8, [](std::uint32_t order) { drawFirstFrame<Scene5State, scene5SetUp, scene5Update, scene5Draw>(order, true); }},
};

// Whether `frame` is its scene's first (the scene's entry) rather than one after a black picture.
bool entersItsScene(const SceneFirstFrame& frame)
{
    return &frame == firstFrames || (&frame - 1)->scene != frame.scene;
}

// Draws `frame` and waits until the GL has finished: seconds taken.
double timedDraw(const SceneFirstFrame& frame)
{
    const auto start = std::chrono::steady_clock::now();
    frame.draw(frame.order);
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr std::size_t frameCount = sizeof firstFrames / sizeof firstFrames[0];

// What each frame of the table cost at start-up, or when its scene was warmed up (its last draw
// there), per pixel of the picture it was drawn at.
double startUpCostsPerPixel[frameCount] = {};
// The pixels of the picture drawn now.
double pixels()
{
    return double(displayWidth) * double(displayHeight);
}

// What each frame of the table cost per pixel of the picture, as last drawn.
double costsPerPixel[frameCount] = {};

// Draws `frame` `draws` times (1 or 2). The last draw's time is what the look-ahead expects it to
// cost: as its scene's cost for a scene's entry, noted with the first draw's in `note` (0 for
// the second when there was one draw); as the frame after the black picture of the moment
// otherwise (`note` null: at start-up no black picture is up). Returns that time.
double drawAndNote(const SceneFirstFrame& frame, int draws, FrameLoop::WarmUpDraws* note)
{
    const double first = timedDraw(frame);
    const double again = draws > 1 ? timedDraw(frame) : 0.0;
    const double cost = draws > 1 ? again : first;
    costsPerPixel[&frame - firstFrames] = cost / pixels();
    if (entersItsScene(frame)) {
        frameLoop.lookAhead.setSceneCost(frame.scene, cost);
        if (note != nullptr && frame.scene < FrameLookAhead::maxScenes)
            note[frame.scene] = {first, again};
    } else if (note != nullptr) {
        frameLoop.lookAhead.setNextFrameCost(cost);
    }
    return cost;
}

// How many times `frame` is drawn in a black wait: the wait must not run past the moment the
// frame is wanted (the look-ahead before its row is heard), and a draw there takes about what it
// took at start-up, more on a machine that has become busier. Two draws with time for three,
// one with time for two, none otherwise; two when the row is further ahead than the music has
// been rendered.
int drawsThereIsTimeFor(const SceneFirstFrame& frame)
{
    const double until = musicSecondsUntilHeard(frameLoop.music, frame.order);
    if (until == 0.0)
        return 2;
    const double left = until - frameLoop.lookAhead.seconds();
    // The picture may have had another size then (show --sharp): the cost follows its pixels.
    const double cost = startUpCostsPerPixel[&frame - firstFrames] * pixels();
    return left >= 3.0 * cost ? 2 : left >= 2.0 * cost ? 1 : 0;
}

}  // namespace

namespace {

// Runs `draws` with every state it may change put back afterwards, and the back buffer cleared.
template <typename Draws>
void offScreen(Draws draws)
{
    const std::uint32_t randomState = showRandomState;
    const MusicPosition position = frameLoop.position;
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
    frameLoop.position = position;
    showRandomState = randomState;
}

}  // namespace

namespace {

// Which scenes' first frames have been drawn off screen (warmUpScenes, warmUpFirstScene,
// warmUpSceneAfter).
bool sceneWarmed[sceneCount] = {};

// Draws scene `scene`'s first frames off screen, twice each, as warmUpScenes does.
void warmUpOneScene(int scene)
{
    offScreen([scene] {
        for (const SceneFirstFrame& frame : firstFrames)
            if (frame.scene == scene)
                startUpCostsPerPixel[&frame - firstFrames] =
                    drawAndNote(frame, 2, entersItsScene(frame) ? frameLoop.warmUpAtStart : nullptr) /
                    pixels();
    });
    sceneWarmed[scene] = true;
}

}  // namespace

void warmUpFirstScene(bool draw)
{
    for (bool& warmed : sceneWarmed)
        warmed = false;
    for (std::size_t i = 0; i < frameCount; ++i)
        startUpCostsPerPixel[i] = costsPerPixel[i] = 0.0;
    if (draw)
        warmUpOneScene(0);
    sceneWarmed[0] = true;
}

void warmUpSceneAfter(int scene)
{
    const int next = scene + 1;
    if (scene < 0 || next >= sceneCount || sceneWarmed[next])
        return;
    // Each scene once, in the order of the chain.
    if (!sceneWarmed[scene])
        return;
    warmUpOneScene(next);
    refreshMusicLookAhead();
}

void warmUpScenes()
{
    for (bool& warmed : sceneWarmed)
        warmed = true;
    // The scenes in the order of the chain, each drawn on the states the one before left, as
    // they are met in the show.
    offScreen([] {
        for (const SceneFirstFrame& frame : firstFrames)
            if (!loadingStopped())
                startUpCostsPerPixel[&frame - firstFrames] =
                    drawAndNote(frame, 2, entersItsScene(frame) ? frameLoop.warmUpAtStart : nullptr) /
                    pixels();
    });
}

void warmUpScene(int scene)
{
    // What follows the black picture is the frame of the next order that has one: scene
    // `scene`'s entry, or its predecessor's own return (scene 2 fades out and in again inside
    // itself); a black wait earlier than the order before it draws nothing.
    if (scene < 0 || scene >= sceneCount)
        return;
    for (const SceneFirstFrame& frame : firstFrames) {
        if (frame.order <= frameLoop.position.order)
            continue;
        if (frame.order != frameLoop.position.order + 1 || (frame.scene != scene && frame.scene != scene - 1))
            return;
        if (const int draws = drawsThereIsTimeFor(frame); draws > 0)
            offScreen([&frame, draws] { drawAndNote(frame, draws, frameLoop.warmUpBeforeEntry); });
        return;
    }
}

double firstFrameSecondsPerPixel(int scene, bool entryOnly)
{
    // A single draw's time varies by a factor of two with the load of the moment: the larger of
    // the warm-up's and the last.
    double most = 0.0;
    for (const SceneFirstFrame& frame : firstFrames) {
        const std::size_t i = &frame - firstFrames;
        if (frame.scene == scene && (!entryOnly || entersItsScene(frame)))
            most = std::max({most, costsPerPixel[i], startUpCostsPerPixel[i]});
    }
    return most;
}
