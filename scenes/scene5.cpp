// Scene 5, the finale: the swirl through a 130-degree view, two crossing streams of small
// tumbling balls, a large centre ball with two ray fans, a nest of nine blended cubes, and the
// four credit slides along the top edge. Order 8 brings the credits in turn; order 9 fades the
// last one and then the whole picture, and the scene ends when the fade reaches zero.
#include "scenes/scene5.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "assets/assets.h"
#include "loop/frametiming.h"
#include "render/render.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"

namespace {

const std::uint32_t creditsOrder = 8;
const std::uint32_t lastOrder = 9;
const float fadeInPerStep = 0.002f;    // about half a second
const float fadeOutPerStep = 0.0001f;  // about ten seconds from full brightness

const float particleEnd = 10.0f;
const float particleStart = -10.0f;
const float swirlPerStep = 0.005f;   // degrees
const float centrePerStep = 0.02f;
const float tumblePerStep = 0.08f;

const float fieldOfView = 130.0f;  // degrees
const float streamTilt = 64.0f;  // degrees either side of the vertical
const float smallBallScale = 0.05f;
const float centreBallScale = 0.2f;
const float rayScale = 5.0f;
const float cubeNestScale = 1.7f;
const float cubeNestGrowth = 1.2f;
const int cubeNestCount = 9;

const float slideAlphaPerStep = 0.0008f;
const float slideMovePerStep = 0.15f;  // design pixels
const std::int32_t slideTop = 5;
const std::int32_t slideWidth = 256;
const std::int32_t slideHeight = 64;

struct SlideStart {
    unsigned* texture;  // the texture name, filled in at load time
    float slideX;
    bool rightwards;
};

const SlideStart slideStarts[scene5SlideCount] = {
    {&code, -256.0f, true},
    {&tsavel, 640.0f, false},
    {&music, -256.0f, true},
    {&hundo, 640.0f, false},
};

// What a slide does in one step. Each moving rule also moves the slide by slideMovePerStep.
enum class SlideRule {
    hold,
    rise,           // alpha up while below 1
    fall,           // alpha down while above 0
    fallUntilGone,  // only while alpha is above 0: alpha down
};

struct SlideTableRow {
    std::uint32_t order;
    std::uint32_t firstRow;
    std::uint32_t lastRow;
    SlideRule rules[scene5SlideCount];
};

const std::uint32_t anyRow = std::numeric_limits<std::uint32_t>::max();

// At most one row applies per step; no row at all outside orders 8 and 9.
const SlideTableRow slideTable[] = {
    {creditsOrder, 0, 15, {SlideRule::rise, SlideRule::hold, SlideRule::hold, SlideRule::hold}},
    {creditsOrder, 16, 31, {SlideRule::fall, SlideRule::rise, SlideRule::hold, SlideRule::hold}},
    {creditsOrder, 32, 47, {SlideRule::hold, SlideRule::fall, SlideRule::rise, SlideRule::hold}},
    {creditsOrder, 48, anyRow,
     {SlideRule::hold, SlideRule::hold, SlideRule::fall, SlideRule::rise}},
    {lastOrder, 0, anyRow,
     {SlideRule::hold, SlideRule::hold, SlideRule::hold, SlideRule::fallUntilGone}},
};

void moveSlide(CreditSlide& slide, bool rightwards)
{
    if (rightwards)
        slide.slideX += slideMovePerStep;
    else
        slide.slideX -= slideMovePerStep;
}

void applySlideRule(CreditSlide& slide, SlideRule rule, bool rightwards)
{
    switch (rule) {
    case SlideRule::hold:
        return;
    case SlideRule::rise:
        if (slide.slideAlpha < 1.0f)
            slide.slideAlpha += slideAlphaPerStep;
        moveSlide(slide, rightwards);
        return;
    case SlideRule::fall:
        if (slide.slideAlpha > 0.0f)
            slide.slideAlpha -= slideAlphaPerStep;
        moveSlide(slide, rightwards);
        return;
    case SlideRule::fallUntilGone:
        // Still moves in the step in which its alpha reaches zero, then stops.
        if (slide.slideAlpha > 0.0f) {
            slide.slideAlpha -= slideAlphaPerStep;
            moveSlide(slide, rightwards);
        }
        return;
    }
}

void updateSlides(Scene5State& state, std::uint32_t order, std::uint32_t row)
{
    for (const SlideTableRow& entry : slideTable) {
        if (entry.order != order || row < entry.firstRow || row > entry.lastRow)
            continue;
        for (int s = 0; s < scene5SlideCount; ++s)
            applySlideRule(state.slides[s], entry.rules[s], slideStarts[s].rightwards);
        return;
    }
}

void drawStream(const Scene5State& state, float tilt)
{
    // The stream's line in eye coordinates: one unit ahead, turned by -32 degrees about x and by
    // the tilt about z. The offset of a ball from it bounds, by its length, where the ball goes.
    const float tiltRadians = tilt * 0.017453292f;
    const float along = std::cos(32.0f * 0.017453292f);
    const float towards = std::sin(32.0f * 0.017453292f);
    const float acrossPerY = -along * std::sin(tiltRadians);
    const float upPerY = along * std::cos(tiltRadians);
    const float ballRadius = smallBallScale * modelRadius(pallo);
    for (int i = 0; i < scene5ParticleCount; ++i) {
        const float y = state.particleY[i];
        const float orbit = std::hypot(state.particleX[i], state.particleZ[i]);
        // Many balls of a stream are behind the eye or beyond the sides of the picture.
        if (sphereOutsideView(y * acrossPerY, y * upPerY, -1.0f - y * towards,
                              orbit + ballRadius, fieldOfView))
            continue;
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -1.0f);
        glRotatef(tilt, 0.0f, 0.0f, 1.0f);
        glRotatef(-32.0f, 1.0f, 0.0f, 0.0f);
        glTranslatef(0.0f, state.particleY[i], 0.0f);
        glTranslatef(state.particleX[i], 0.0f, state.particleZ[i]);
        glRotatef(state.tumbleAngle, 1.0f, 1.0f, 1.0f);
        glScalef(smallBallScale, smallBallScale, smallBallScale);
        glCallList(ballList);
    }
}

void drawCentreBall(const Scene5State& state)
{
    glBindTexture(GL_TEXTURE_2D, texture5);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glRotatef(-state.centreAngle, 0.0f, 1.0f, 0.0f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glScalef(centreBallScale, centreBallScale, centreBallScale);
    glCallList(ballList);
}

void drawRayFans(const Scene5State& state)
{
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glRotatef(state.centreAngle, 1.0f, 1.0f, 1.0f);
    glScalef(rayScale, rayScale, rayScale);
    drawRays(0.0f, 0.8f * state.fade, state.fade, 0.4f);
    glRotatef(state.tumbleAngle, 1.0f, 1.0f, 1.0f);
    drawRays(state.fade, 0.8f * state.fade, 0.0f, 0.4f);
}

// Nine cubes at 1.7 × 1.2ⁿ, blended, depth-tested against the balls but writing no depth.
void drawCubeNest(const Scene5State& state)
{
    glEnable(GL_TEXTURE_2D);
    glLoadIdentity();
    glColor4f(state.fade, state.fade, state.fade, 0.15f);
    glBindTexture(GL_TEXTURE_2D, texture2);
    glTranslatef(0.0f, 0.0f, -1.0f);
    glRotatef(state.tumbleAngle, 0.0f, 1.0f, 0.0f);
    glRotatef(-64.0f, 0.0f, 0.0f, 1.0f);
    glRotatef(45.0f, 1.0f, 0.0f, 0.0f);
    glScalef(cubeNestScale, cubeNestScale, cubeNestScale);
    glCallList(cubeList);
    for (int n = 1; n < cubeNestCount; ++n) {
        glScalef(cubeNestGrowth, cubeNestGrowth, cubeNestGrowth);
        glCallList(cubeList);
    }
}

void drawCredits(const Scene5State& state)
{
    for (int s = 0; s < scene5SlideCount; ++s) {
        // A slide at alpha 0 or below adds nothing (additive, no depth test).
        if (state.slides[s].slideAlpha <= 0.0f)
            continue;
        glColor4f(state.fade, state.fade, state.fade, state.slides[s].slideAlpha);
        // Truncated towards zero, not floored: −0.7 draws at 0.
        drawOverlayQuad(static_cast<std::int32_t>(state.slides[s].slideX), slideTop, slideWidth,
                        slideHeight, *slideStarts[s].texture);
    }
}

}  // namespace

void scene5SetUp(Scene5State& state)
{
    state.centreAngle = 0.0f;
    state.swirlAngle = 0.0f;
    state.tumbleAngle = 0.0f;
    for (int i = 0; i < scene5ParticleCount; ++i) {
        state.particleY[i] = static_cast<float>(i) * 0.1f - 10.0f;
        state.particleX[i] = static_cast<float>(showRandom() % 200 - 100) * 0.00125f;
        state.particleZ[i] = static_cast<float>(showRandom() % 200 - 100) * 0.00125f;
        // Every particle moves: a remainder below 8 counts as 8.
        state.particleSpeed[i] = static_cast<float>(std::max(showRandom() % 40, 8)) * 0.0001f;
    }
    for (int s = 0; s < scene5SlideCount; ++s) {
        state.slides[s].slideX = slideStarts[s].slideX;
        state.slides[s].slideAlpha = 0.0f;
    }
    state.fade = 0.0f;
}

void scene5Update(Scene5State& state, std::uint32_t order, std::uint32_t row)
{
    if (state.fade < 1.0f && order < lastOrder)
        state.fade += fadeInPerStep;
    if (order == lastOrder && state.fade > 0.0f)
        state.fade -= fadeOutPerStep;

    // The particles wrap without new random numbers.
    for (int i = 0; i < scene5ParticleCount; ++i) {
        state.particleY[i] += state.particleSpeed[i];
        if (state.particleY[i] >= particleEnd)
            state.particleY[i] = particleStart;
    }

    updateSlides(state, order, row);

    state.swirlAngle += swirlPerStep;
    state.centreAngle += centrePerStep;
    state.tumbleAngle += tumblePerStep;
}

bool scene5Finished(const Scene5State& state, std::uint32_t order)
{
    return order == lastOrder && state.fade <= 0.0f;
}

void scene5Draw(const Scene5State& state)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Every colour is scaled by the fade: at 0 or below the frame is black. A drawn frame ends
    // in the states it starts with, so nothing needs setting here.
    if (state.fade <= 0.0f) {
        noteFrameBlank();
        return;
    }

    drawSwirl(state.fade, state.swirlAngle, fieldOfView);

    // Balls: opaque, depth-tested, back faces culled.
    glColor4f(state.fade, state.fade, state.fade, 0.5f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture4);
    drawStream(state, streamTilt);
    drawStream(state, -streamTilt);
    drawCentreBall(state);

    // Rays and cubes: blended, untextured rays, no depth writes.
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    drawRayFans(state);
    drawCubeNest(state);

    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    beginOverlay();
    drawCredits(state);
}

namespace {

bool playsOn(const Scene5State& state, std::uint32_t order)
{
    return !scene5Finished(state, order);
}

}  // namespace

bool runScene5()
{
    Scene5State state;
    scene5SetUp(state);
    setSceneEntryStates();

    return runSceneFrames<Scene5State, scene5Update, scene5Draw,
                          playsOn>(state);
}
