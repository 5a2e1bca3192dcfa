// Scene 1, rising balls and the opening overlays, orders 0–3 of the music. Out of black: a
// swirl of ten texture3 quads, a column of fifty tumbling balls, and in front the dravek, gruvo
// and korviac images (ten concentric copies each, one image per order) and the turning mirt fan
// of order 3; the end of order 3 fades to black. Runs on the shared frame loop (loop/frameloop.h)
// and relies on the fixed GL state of render/: texturing on, additive blending by source alpha.
#include "scenes/scene1.h"

#include <GL/gl.h>

#include <cmath>

#include "assets/assets.h"
#include "loop/frametiming.h"
#include "render/render.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"

namespace {

// --- Update constants, per one-millisecond step -------------------------------------------------
const float fadeInPerStep = 0.0002f;   // orders 0 and 1
const float fadeOutPerStep = 0.002f;   // order 3, from row 59
const float overlayAlphaFull = 0.1f;   // an overlay alpha stops rising at the first value ≥ this
const float overlayAlphaRise = 0.0001f;
const float overlayAlphaFall = 0.00005f;  // dravek, gruvo, korviac
const float mirtAlphaFall = 0.0001f;
const float spacingSpread = 20.0f;     // the copies' spacing before they draw together
const float dravekCloseStep = 0.005f;
const float dravekSpreadStep = 0.007f;
const float gruvoCloseStep = 0.007f;
const float gruvoSpreadStep = 0.005f;
const float korviacCloseStep = 0.007f;
const float korviacSpreadStep = 0.005f;
const float mirtTwistOpen = 18.0f;     // degrees between mirt copies with the fan open
const float mirtCloseStep = 0.007f;
const float mirtOpenStep = 0.005f;
const float swirlPerStep = 0.005f;
const float tumblePerStep = 0.08f;

// The column of balls spans −5 … 5 in height; a ball reaching the top restarts at the bottom.
const float particleTop = 5.0f;
const float particleBottom = -5.0f;
const float particleSpacing = 0.2f;
const float offsetPerUnit = 0.0033333334f;  // 1/300: orbit offsets −0.3333 … 0.33
const float sizePerUnit = 0.02f;            // ball scales 0 … 0.18
const float speedPerUnit = 0.0001f;         // rises 0 … 0.0039 per step

float drawSize()
{
    return float(showRandom() % 10) * sizePerUnit;
}

// --- Drawing --------------------------------------------------------------------------------------
const int overlayCopies = 10;

void drawBalls(const Scene1State& state)
{
    glColor4f(state.fade, state.fade, state.fade, 0.5f);
    glBindTexture(GL_TEXTURE_2D, texture4);
    const float ballRadius = modelRadius(pallo);
    for (int i = 0; i < scene1ParticleCount; ++i) {
        const float size = state.particleSize[i];
        // Most of the column is above or below the picture; a ball of size 0 has no area. The
        // orbit offset turns about the column point, so its length bounds where the ball goes.
        const float orbit = std::hypot(state.particleX[i], state.particleZ[i]);
        if (size == 0.0f ||
            sphereOutsideView(1.0f, state.particleY[i], -3.0f, orbit + size * ballRadius, 45.0f))
            continue;
        glLoadIdentity();
        glTranslatef(1.0f, state.particleY[i], -3.0f);
        glRotatef(state.tumbleAngle, 0.0f, 1.0f, 0.0f);
        glTranslatef(state.particleX[i], 0.0f, state.particleZ[i]);
        glRotatef(state.tumbleAngle, 1.0f, 1.0f, 1.0f);
        glScalef(size, size, size);
        glCallList(ballList);
    }
}

// Ten copies of a 512×128 image centred on the design point (320, 240), copy j grown by
// j × spacing on every side.
void drawOverlayCopies(unsigned texture, float spacing)
{
    for (int j = 0; j < overlayCopies; ++j) {
        const float t = float(j) * spacing;
        drawOverlayQuad(std::int32_t(std::ceil(64.0f - t)), std::int32_t(std::ceil(176.0f - t)),
                        std::int32_t(std::ceil(512.0f + 2.0f * t)),
                        std::int32_t(std::ceil(128.0f + 2.0f * t)), texture);
    }
}

}  // namespace

void scene1SetUp(Scene1State& state)
{
    state.swirlAngle = 0.0f;
    state.tumbleAngle = 0.0f;
    state.fade = 0.0f;
    for (int i = 0; i < scene1ParticleCount; ++i) {
        state.particleY[i] = float(i) * particleSpacing + particleBottom;
        // Drawn in this order for every particle: x offset, size, z offset, speed.
        state.particleX[i] = float(showRandom() % 200 - 100) * offsetPerUnit;
        state.particleSize[i] = drawSize();
        state.particleZ[i] = float(showRandom() % 200 - 100) * offsetPerUnit;
        state.particleSpeed[i] = float(showRandom() % 40) * speedPerUnit;
    }
    state.dravekAlpha = 0.0f;
    state.gruvoAlpha = 0.0f;
    state.korviacAlpha = 0.0f;
    state.mirtAlpha = 0.0f;
    state.dravekSpacing = spacingSpread;
    state.gruvoSpacing = spacingSpread;
    state.korviacSpacing = spacingSpread;
    state.mirtTwist = mirtTwistOpen;
}

void scene1Update(Scene1State& state, std::uint32_t order, std::uint32_t row)
{
    if (state.fade < 1.0f && order < 2)
        state.fade += fadeInPerStep;

    // Each order fades its own image in and draws its copies together during rows 0–31 while
    // the previous order's image fades out and spreads.
    switch (order) {
    case 0:
        if (row < 32 && state.dravekAlpha < overlayAlphaFull)
            state.dravekAlpha += overlayAlphaRise;
        if (state.dravekSpacing > 0.0f && row < 32)
            state.dravekSpacing -= dravekCloseStep;
        break;
    case 1:
        if (row < 32) {
            if (state.dravekAlpha > 0.0f)
                state.dravekAlpha -= overlayAlphaFall;
            if (state.gruvoAlpha < overlayAlphaFull)
                state.gruvoAlpha += overlayAlphaRise;
            if (state.dravekSpacing < spacingSpread)
                state.dravekSpacing += dravekSpreadStep;
        }
        if (state.gruvoSpacing > 0.0f && row < 32)
            state.gruvoSpacing -= gruvoCloseStep;
        break;
    case 2:
        if (row < 32) {
            if (state.gruvoAlpha > 0.0f)
                state.gruvoAlpha -= overlayAlphaFall;
            if (state.korviacAlpha < overlayAlphaFull)
                state.korviacAlpha += overlayAlphaRise;
            if (state.gruvoSpacing < spacingSpread)
                state.gruvoSpacing += gruvoSpreadStep;
        }
        if (state.korviacSpacing > 0.0f && row < 32)
            state.korviacSpacing -= korviacCloseStep;
        break;
    case 3:
        if (row < 32 && state.korviacAlpha > 0.0f)
            state.korviacAlpha -= overlayAlphaFall;
        if (state.korviacSpacing < spacingSpread)
            state.korviacSpacing += korviacSpreadStep;
        if (row < 32) {
            if (state.mirtAlpha < overlayAlphaFull)
                state.mirtAlpha += overlayAlphaRise;
            if (state.mirtTwist > 0.0f)
                state.mirtTwist -= mirtCloseStep;
        }
        if (row > 48) {
            if (state.mirtAlpha > 0.0f)
                state.mirtAlpha -= mirtAlphaFall;
            if (state.mirtTwist < mirtTwistOpen)
                state.mirtTwist += mirtOpenStep;
        }
        if (row > 58 && state.fade > 0.0f)
            state.fade -= fadeOutPerStep;
        break;
    default:
        break;
    }

    for (int i = 0; i < scene1ParticleCount; ++i) {
        state.particleY[i] += state.particleSpeed[i];
        if (state.particleY[i] >= particleTop) {
            state.particleY[i] = particleBottom;
            state.particleSize[i] = drawSize();
        }
    }

    state.swirlAngle += swirlPerStep;
    state.tumbleAngle += tumblePerStep;
}

void scene1Draw(const Scene1State& state)
{
    const float fade = state.fade;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Every colour is scaled by the fade and added: at 0 or below the frame stays black.
    if (fade <= 0.0f) {
        noteFrameBlank();
        return;
    }
    drawSwirl(state.fade, state.swirlAngle, 45.0f);
    drawBalls(state);

    beginOverlay();
    // An image whose alpha has ended at or a little below 0 adds nothing under the additive
    // blending, and the overlay writes no depth.
    if (state.korviacAlpha > 0.0f) {
        glColor4f(fade, fade, fade, state.korviacAlpha);
        // The pulse: the spacing breathes between 0 and twice its value.
        const float pulsedSpacing =
            float((std::sin(double(state.tumbleAngle)) + 1.0) * state.korviacSpacing);
        drawOverlayCopies(korviac, pulsedSpacing);
    }
    if (state.gruvoAlpha > 0.0f) {
        glColor4f(fade, fade, fade, state.gruvoAlpha);
        drawOverlayCopies(gruvo, state.gruvoSpacing);
    }
    if (state.dravekAlpha > 0.0f) {
        glColor4f(fade, fade, fade, state.dravekAlpha);
        drawOverlayCopies(dravek, state.dravekSpacing);
    }

    // The mirt fan. Each rotated quad leaves its turn on the modelview matrix, so copy j ends up
    // turned by mirtTwist × j × (j + 1) / 2 about (128, 240). Nothing drawn after the fan uses
    // that matrix (every frame and scene loads its own), so a fan at alpha 0 or below, which
    // adds nothing, is left out whole.
    if (state.mirtAlpha <= 0.0f)
        return;
    glColor4f(fade, fade, fade, state.mirtAlpha);
    for (int j = 0; j < overlayCopies; ++j)
        drawRotatedOverlayQuad(0, 176, 256, 128, mirt, float(j) * state.mirtTwist);
}

bool runScene1()
{
    Scene1State state;
    scene1SetUp(state);
    setSceneEntryStates();

    return runSceneFrames<Scene1State, scene1Update, scene1Draw,
                          playsBeforeOrder<Scene1State, 4>>(state);
}
