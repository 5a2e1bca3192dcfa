// Scene 2, streams of balls and rays, orders 4–5 of the music. A twisting, flickering stack of
// fifteen iao3 quads behind fifty balls flowing along two straight paths (one way in order 4,
// the other in order 5), rays fanning out from the balls of one path, and three jittering text
// overlays in the lower right corner; the last rows of each order fade to black. Runs on the
// shared frame loop (loop/frameloop.h) and relies on the fixed GL state of render/: additive
// blending by source alpha, smooth shading, smoothed lines of width 2, texturing on at entry.
#include "scenes/scene2.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "loop/frametiming.h"
#include "render/render.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"

namespace {

// --- Update constants, per one-millisecond step -------------------------------------------------
const float fadeInOrder4 = 0.0002f;  // only below row 40, after a fade-out within order 4
const float fadeInOrder5 = 0.002f;   // rows 0–19 of order 5
const float fadeOut = 0.002f;        // from row 59 of either order
const float textAlphaFull = 0.15f;   // a text alpha stops rising at the first value ≥ this
const float textAlphaStep = 0.0002f;
const float text03AlphaRise = 0.00005f;
const float swirlPerStep = 0.005f;
const float twistPerStep = 0.02f;
const float tumblePerStep = 0.08f;

// The paths run from −5 to 5; a particle beyond one end restarts exactly at the other.
const float pathEnd = 5.0f;
const float particleSpacing = 0.2f;
const float offsetPerUnit = 0.0014285714f;      // 1/700: orbit offsets −0.142857 … 0.141429
const float initialSizePerUnit = 0.0011111111f; // 1/900: first sizes 0 … 0.11
const float wrapSizePerUnit = 0.0014285714f;    // 1/700: sizes after a wrap 0 … 0.141429
const float speedPerUnit = 0.0001f;
const int slowestSpeedUnits = 10;               // speeds 0.0010 … 0.0039 per step

float drawWrapSize()
{
    return float(showRandom() % 100) * wrapSizePerUnit;
}

// --- Drawing --------------------------------------------------------------------------------------
// One quad of the stack in the plane z = 0.
const StackCorner stackQuad[4] = {
    {0.0f, 0.0f, -2.0f, -1.5f},
    {1.0f, 0.0f, 2.0f, -1.5f},
    {1.0f, 1.0f, 2.0f, 1.5f},
    {0.0f, 1.0f, -2.0f, 1.5f},
};
const int stackQuadCount = 15;
const int stackTurnBetweenQuads = -14;  // degrees, added up quad by quad

// The three texts, each laid down five times with its own jitter in the lower right corner.
struct TextOverlay {
    const unsigned* texture;
    float Scene2State::*alpha;
    int jitter;  // design pixels: offsets 0 … jitter − 1 across and down
};
const TextOverlay textOverlays[scene2TextCount] = {
    {&text01, &Scene2State::text01Alpha, 10},
    {&text02, &Scene2State::text02Alpha, 5},
    {&text03, &Scene2State::text03Alpha, 10},
};
const std::int32_t textLeft = 384;
const std::int32_t textTop = 352;

void drawStack(const Scene2State& state)
{
    // The alpha lies between 0.05 and 0.15 and flickers fast where the tangent nears its poles.
    const double flicker = std::cos(std::tan(double(state.swirlAngle) * 0.125));
    glColor4f(state.fade, state.fade, state.fade, float(0.1 + 0.05 * flicker));
    glBindTexture(GL_TEXTURE_2D, iao3);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (state.fade <= 0.0f) {
        // Black and added: leaves the picture as it is, but the projection stays set.
        setPerspective(45.0f);
        return;
    }
    drawTurningStack(stackQuad, stackQuadCount, stackTurnBetweenQuads, 45.0f, state.swirlAngle,
                     state.twistAngle);
}

// The base of each path: in eye coordinates the first runs across above the centre, the second
// climbs towards the viewer left of the centre.
void firstPathBase(float y)
{
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.6f, y, -3.0f);
}

void secondPathBase(float y)
{
    glRotatef(45.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(-1.0f, y, -2.0f);
}

// Where each base puts the path point of height y, in eye coordinates.
struct EyePoint {
    float x, y, z;
};

EyePoint firstPathPoint(float y)
{
    return {-y, 0.6f, -3.0f};
}

EyePoint secondPathPoint(float y)
{
    const float c = 0.70710677f;  // cos 45° = sin 45°
    return {-1.0f, c * (y + 2.0f), c * (y - 2.0f)};
}

EyePoint eyePoint(float y)
{
    return {0.0f, 0.0f, 0.0f};
}

// True when particle i, reaching `radius` around `point`, stays outside the picture. The orbit
// offset turns about the path point, so its length bounds where the particle goes.
bool particleOutsideView(const Scene2State& state, int i, EyePoint point, float radius)
{
    const float orbit = std::hypot(state.particleX[i], state.particleZ[i]);
    return sphereOutsideView(point.x, point.y, point.z, orbit + radius, 45.0f);
}

// Around its path point a particle circles with tumbleAngle and tumbles about (1, 1, 1).
void orbitAndTumble(const Scene2State& state, int i, float scale)
{
    glRotatef(state.tumbleAngle, 0.0f, 1.0f, 0.0f);
    glTranslatef(state.particleX[i], 0.0f, state.particleZ[i]);
    glRotatef(state.tumbleAngle, 1.0f, 1.0f, 1.0f);
    glScalef(scale, scale, scale);
}

void drawBallPath(const Scene2State& state, void (*pathBase)(float),
                  EyePoint (*pathPoint)(float))
{
    const float ballRadius = modelRadius(pallo);
    for (int i = 0; i < scene2ParticleCount; ++i) {
        const float size = state.particleSize[i];
        if (size == 0.0f ||
            particleOutsideView(state, i, pathPoint(state.particleY[i]), size * ballRadius))
            continue;
        glLoadIdentity();
        pathBase(state.particleY[i]);
        orbitAndTumble(state, i, state.particleSize[i]);
        glCallList(ballList);
    }
}

void drawParticleRays(const Scene2State& state, std::uint32_t order)
{
    // The rays follow the path the balls of this order climb: the second in order 4, the first
    // in order 5; in any other order they stay around the eye point.
    void (*pathBase)(float) = nullptr;
    EyePoint (*pathPoint)(float) = eyePoint;
    if (order == 4) {
        pathBase = secondPathBase;
        pathPoint = secondPathPoint;
    } else if (order == 5) {
        pathBase = firstPathBase;
        pathPoint = firstPathPoint;
    }
    const float rayScale = 0.8f;
    const float rayRadius = rayScale * modelRadius(tikkut);
    for (int i = 0; i < scene2ParticleCount; ++i) {
        if (particleOutsideView(state, i, pathPoint(state.particleY[i]), rayRadius))
            continue;
        glLoadIdentity();
        if (pathBase != nullptr)
            pathBase(state.particleY[i]);
        orbitAndTumble(state, i, rayScale);
        drawRays(0.0f, 0.8f * state.fade, 0.9f * state.fade, 0.2f);
    }
}

void drawTexts(const Scene2State& state)
{
    for (int pass = 0; pass < scene2TextPasses; ++pass) {
        for (int t = 0; t < scene2TextCount; ++t) {
            const TextOverlay& text = textOverlays[t];
            glColor4f(state.fade, state.fade, state.fade, state.*text.alpha);
            // A copy that adds nothing is not drawn; its jitter was drawn in the frame effects.
            if (state.fade <= 0.0f || state.*text.alpha <= 0.0f)
                continue;
            drawOverlayQuad(textLeft + state.textJitterX[pass][t],
                            textTop + state.textJitterY[pass][t], 256, 128, *text.texture);
        }
    }
}

void drawAtFrame(const Scene2State& state)
{
    scene2Draw(state, frameLoop.position.order);
}

}  // namespace

void scene2SetUp(Scene2State& state)
{
    for (int i = 0; i < scene2ParticleCount; ++i) {
        state.particleY[i] = float(i) * particleSpacing - pathEnd;
        // Drawn in this order for every particle: x offset, size, z offset, speed.
        state.particleX[i] = float(showRandom() % 200 - 100) * offsetPerUnit;
        state.particleSize[i] = float(showRandom() % 100) * initialSizePerUnit;
        state.particleZ[i] = float(showRandom() % 200 - 100) * offsetPerUnit;
        state.particleSpeed[i] = float(std::max(showRandom() % 40, slowestSpeedUnits)) * speedPerUnit;
    }
    state.fade = 1.0f;
    state.text01Alpha = 0.0f;
    state.text02Alpha = 0.0f;
    state.text03Alpha = 0.0f;
    state.swirlAngle = 0.0f;
    state.twistAngle = 0.0f;
    state.tumbleAngle = 0.0f;
    state.opaqueBalls = false;
    for (int pass = 0; pass < scene2TextPasses; ++pass) {
        for (int t = 0; t < scene2TextCount; ++t) {
            state.textJitterX[pass][t] = 0;
            state.textJitterY[pass][t] = 0;
        }
    }
}

void scene2Update(Scene2State& state, std::uint32_t order, std::uint32_t row)
{
    for (int i = 0; i < scene2ParticleCount; ++i) {
        float& y = state.particleY[i];
        if (order == 4)
            y += state.particleSpeed[i];
        else if (order == 5)
            y -= state.particleSpeed[i];
        if (y > pathEnd) {
            y = -pathEnd;
            state.particleSize[i] = drawWrapSize();
        }
        if (y < -pathEnd) {
            y = pathEnd;
            state.particleSize[i] = drawWrapSize();
        }
    }

    if (order == 4) {
        if (state.fade < 1.0f && row < 40)
            state.fade += fadeInOrder4;
        if (row > 58 && state.fade > 0.0f)
            state.fade -= fadeOut;
        // text01 comes up in the first half of the order and hands over to text02.
        if (row < 32) {
            if (state.text01Alpha < textAlphaFull)
                state.text01Alpha += textAlphaStep;
        } else {
            if (state.text01Alpha > 0.0f)
                state.text01Alpha -= textAlphaStep;
            if (state.text02Alpha < textAlphaFull)
                state.text02Alpha += textAlphaStep;
        }
    } else if (order == 5) {
        if (row < 20 && state.fade < 1.0f)
            state.fade += fadeInOrder5;
        if (row > 58 && state.fade > 0.0f)
            state.fade -= fadeOut;
        if (state.text03Alpha < textAlphaFull)
            state.text03Alpha += text03AlphaRise;
        if (state.text02Alpha > 0.0f)
            state.text02Alpha -= textAlphaStep;
    }

    state.swirlAngle += swirlPerStep;
    state.twistAngle += twistPerStep;
    state.tumbleAngle += tumblePerStep;
}

void scene2FrameEffects(Scene2State& state)
{
    // In about half of the frames the balls are drawn opaque.
    state.opaqueBalls = showRandom() % 20 < 10;
    for (int pass = 0; pass < scene2TextPasses; ++pass) {
        for (int t = 0; t < scene2TextCount; ++t) {
            // Across first, then down: each copy takes two fresh numbers.
            state.textJitterX[pass][t] = showRandom() % textOverlays[t].jitter;
            state.textJitterY[pass][t] = showRandom() % textOverlays[t].jitter;
        }
    }
}

void scene2Draw(const Scene2State& state, std::uint32_t order)
{
    const float fade = state.fade;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawStack(state);

    if (state.opaqueBalls)
        glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glColor4f(fade, fade, fade, 0.5f);
    glBindTexture(GL_TEXTURE_2D, texture4);
    // At a fade of 0 or below every colour is black and all but the balls are added: the
    // frame stays black, and the balls' depth only hides black rays. The states stay set.
    const bool black = fade <= 0.0f;
    if (black)
        noteFrameBlank();
    if (!black) {
        drawBallPath(state, firstPathBase, firstPathPoint);
        drawBallPath(state, secondPathBase, secondPathPoint);
    }

    // The rays are hidden behind balls but do not hide each other.
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    if (!black)
        drawParticleRays(state, order);

    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    beginOverlay();
    drawTexts(state);
}

bool runScene2()
{
    Scene2State state;
    scene2SetUp(state);

    return runSceneFrames<Scene2State, scene2Update, drawAtFrame,
                          playsBeforeOrder<Scene2State, 6>, scene2FrameEffects>(state);
}
