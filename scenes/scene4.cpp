// Scene 4, rising balls, falling cubes and the greets zoom: the swirl behind; on the right a
// column of tumbling textured balls, each inside a flat rim ball; on the left the same
// particles falling as cubes with cyan-blue rays; in front ten copies of the greets image
// drawing together and spreading out again. Relies on the fixed GL state (additive blending).
#include "scenes/scene4.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "assets/assets.h"
#include "loop/frametiming.h"
#include "render/render.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"

namespace {

const std::uint32_t sceneOrder = 7;
const float fadePerStep = 0.002f;  // in or out in about half a second
const std::uint32_t fadeInBeforeRow = 48;
const std::uint32_t fadeOutAfterRow = 58;

const float greetsAlphaPerStep = 0.0001f;
const float greetsAlphaFull = 0.1f;
const float greetsStartSpacing = 40.0f;
const float greetsConvergePerStep = 0.03f;  // design pixels
const std::uint32_t greetsConvergeBeforeRow = 48;
const float greetsSpreadPerStep = 0.01f;
const std::uint32_t greetsSpreadAfterRow = 45;
const float greetsMaxSpacing = 45.0f;
const int greetsCopies = 10;

const float particleTop = 5.0f;
const float particleBottom = -5.0f;
const float swirlPerStep = 0.005f;   // degrees
const float tumblePerStep = 0.08f;   // degrees
const float rimGrowth = 0.02f;       // the rim ball is this much larger than its textured ball

float newParticleSize()
{
    return static_cast<float>(showRandom() % 10) * 0.02f;
}

// Position and tumble of particle i in a column at x = columnX; `height` is its height there.
void loadParticleMatrix(const Scene4State& state, int i, float columnX, float height)
{
    glLoadIdentity();
    glTranslatef(columnX, height, -3.0f);
    glRotatef(state.tumbleAngle, 0.0f, 1.0f, 0.0f);
    glTranslatef(state.particleX[i], 0.0f, state.particleZ[i]);
    glRotatef(state.tumbleAngle, 1.0f, 1.0f, 1.0f);
}

// True when particle i, drawn at `radius` around its point of the column at x = columnX, stays
// outside the picture. The orbit offset turns about the column point, so its length bounds
// where the particle goes.
bool particleOutsideView(const Scene4State& state, int i, float columnX, float height,
                         float radius)
{
    const float orbit = std::hypot(state.particleX[i], state.particleZ[i]);
    return sphereOutsideView(columnX, height, -3.0f, orbit + radius, 45.0f);
}

void drawBalls(const Scene4State& state, float growth)
{
    const float ballRadius = modelRadius(pallo);
    for (int i = 0; i < scene4ParticleCount; ++i) {
        const float s = state.particleSize[i] + growth;
        // Most of the column is above or below the picture; a ball of size 0 has no area.
        if (s == 0.0f || particleOutsideView(state, i, 1.0f, state.particleY[i], s * ballRadius))
            continue;
        loadParticleMatrix(state, i, 1.0f, state.particleY[i]);
        glScalef(s, s, s);
        glCallList(ballList);
    }
}

void drawCubesWithRays(const Scene4State& state)
{
    // The cube at 0.5 and its rays at 0.75, whichever reaches farther.
    const float radius = std::max(0.5f * modelRadius(cuuba), 0.75f * modelRadius(tikkut));
    for (int i = 0; i < scene4ParticleCount; ++i) {
        // Outside the picture only the drawing is left out: the states below stay set.
        const bool outside = particleOutsideView(state, i, -1.0f, -state.particleY[i], radius);
        loadParticleMatrix(state, i, -1.0f, -state.particleY[i]);

        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor4f(state.fade, state.fade, state.fade, 1.0f);
        glScalef(0.5f, 0.5f, 0.5f);
        if (!outside)
            glCallList(cubeList);

        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glScalef(1.5f, 1.5f, 1.5f);  // on top of the 0.5: rays at 0.75
        if (!outside)
            drawRays(0.0f, 0.7f * state.fade, 0.9f * state.fade, 0.4f);
        glDepthMask(GL_TRUE);
    }
}

// Ten copies centred on (320, 256), each 2 × greetsSpacing wider and taller than the last.
void drawGreets(const Scene4State& state)
{
    // Before they fade in the copies add nothing (additive, no depth test).
    if (state.greetsAlpha <= 0.0f)
        return;
    glColor4f(state.fade, state.fade, state.fade, state.greetsAlpha);
    for (int j = 0; j < greetsCopies; ++j) {
        const float t = static_cast<float>(j) * state.greetsSpacing;
        const auto size = static_cast<std::int32_t>(std::ceil(512.0f + 2.0f * t));
        drawOverlayQuad(static_cast<std::int32_t>(std::ceil(64.0f - t)),
                        static_cast<std::int32_t>(std::ceil(-t)), size, size, greets);
    }
}

}  // namespace

void scene4SetUp(Scene4State& state)
{
    state.swirlAngle = 0.0f;
    state.tumbleAngle = 0.0f;
    for (int i = 0; i < scene4ParticleCount; ++i) {
        state.particleY[i] = static_cast<float>(i) * 0.2f - 5.0f;
        state.particleX[i] = static_cast<float>(showRandom() % 200 - 100) * 0.0033333334f;
        state.particleSize[i] = newParticleSize();
        state.particleZ[i] = static_cast<float>(showRandom() % 200 - 100) * 0.0033333334f;
        // Every particle moves: a remainder below 8 counts as 8.
        state.particleSpeed[i] = static_cast<float>(std::max(showRandom() % 40, 8)) * 0.0001f;
    }
    state.greetsSpacing = greetsStartSpacing;
    state.greetsAlpha = 0.0f;
    state.fade = 0.0f;
}

void scene4Update(Scene4State& state, std::uint32_t order, std::uint32_t row)
{
    if (state.fade < 1.0f && row < fadeInBeforeRow && order == sceneOrder)
        state.fade += fadePerStep;
    if (state.fade > 0.0f && row > fadeOutAfterRow && order == sceneOrder)
        state.fade -= fadePerStep;

    // The greets draw together only once the fade is full, and spread from row 46 on; in rows
    // 46 and 47 both rules act in the same step.
    if (state.fade >= 1.0f && row < greetsConvergeBeforeRow) {
        if (state.greetsAlpha < greetsAlphaFull)
            state.greetsAlpha += greetsAlphaPerStep;
        if (state.greetsSpacing > 0.0f)
            state.greetsSpacing -= greetsConvergePerStep;
    }
    if (row > greetsSpreadAfterRow && state.greetsSpacing < greetsMaxSpacing)
        state.greetsSpacing += greetsSpreadPerStep;

    for (int i = 0; i < scene4ParticleCount; ++i) {
        state.particleY[i] += state.particleSpeed[i];
        if (state.particleY[i] >= particleTop) {
            state.particleY[i] = particleBottom;
            state.particleSize[i] = newParticleSize();
        }
    }

    state.swirlAngle += swirlPerStep;
    state.tumbleAngle += tumblePerStep;
}

void scene4Draw(const Scene4State& state)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Every colour is scaled by the fade: at 0 or below the frame is black. A drawn frame ends
    // in the states it starts with, so nothing needs setting here.
    if (state.fade <= 0.0f) {
        noteFrameBlank();
        return;
    }

    drawSwirl(state.fade, state.swirlAngle, 45.0f);

    glColor4f(state.fade, state.fade, state.fade, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture4);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);

    // Flat rim balls first, writing no depth, so that each textured ball covers the middle of
    // its rim ball and leaves the edge showing.
    drawBalls(state, rimGrowth);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    drawBalls(state, 0.0f);

    glDisable(GL_CULL_FACE);
    drawCubesWithRays(state);

    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    beginOverlay();
    drawGreets(state);
}

bool runScene4()
{
    Scene4State state;
    scene4SetUp(state);
    setSceneEntryStates();

    return runSceneFrames<Scene4State, scene4Update, scene4Draw,
                          playsBeforeOrder<Scene4State, 8>>(state);
}
