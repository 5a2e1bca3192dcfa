// Scene 3, the pulsing ball lattice: a 5 × 5 × 5 lattice of textured balls swelling and
// shrinking in a wave, inside a turning wire cube, with two ray fans from the centre and a
// twisting stack of faint quads behind. Relies on the fixed GL state (additive blending,
// smooth lines) and on texturing being on at entry.
#include "scenes/scene3.h"

#include <GL/gl.h>

#include <cmath>

#include "assets/assets.h"
#include "loop/frametiming.h"
#include "render/render.h"
#include "scenes/sceneparts.h"
#include "scenes/scenes.h"

namespace {

const float fadeInPerStep = 0.0005f;   // below row 45: up from black in 2 s
const float fadeOutPerStep = 0.002f;   // above row 58: down to black in 0.5 s
const std::uint32_t fadeInBeforeRow = 45;
const std::uint32_t fadeOutAfterRow = 58;

const float pulsePhasePerStep = 0.008f;  // radians
const float angleXPerStep = 0.005f;      // degrees
const float angleYPerStep = 0.02f;
const float angleZPerStep = 0.08f;

const float latticeSpacing = 0.5f;
const float ballPhasePerBall = 0.06f;
const float ballPhasePerLayer = 1.242f;  // extra, whenever z is about to change

const int stackQuadCount = 15;
const float stackQuadRise = 0.02f;
const float ballScale = 0.13f;
const float outerFanScale = 3.8f;

// The quad of the stack: texture coordinate, then vertex.
const float stackQuad[4][5] = {
    {0.0f, 0.0f, -2.0f, -1.0f, 0.0f},
    {1.0f, 0.0f, 2.0f, -1.0f, 0.0f},
    {1.0f, 1.0f, 2.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, -2.0f, 1.0f, 0.0f},
};

// The wire cube, edge 3: the face at z = −1.5, the face at z = 1.5, then the four joins.
const float cubeEdges[12][2][3] = {
    {{-1.5f, -1.5f, -1.5f}, {1.5f, -1.5f, -1.5f}},
    {{1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, -1.5f}},
    {{1.5f, 1.5f, -1.5f}, {-1.5f, 1.5f, -1.5f}},
    {{-1.5f, -1.5f, -1.5f}, {-1.5f, 1.5f, -1.5f}},
    {{-1.5f, -1.5f, 1.5f}, {1.5f, -1.5f, 1.5f}},
    {{1.5f, -1.5f, 1.5f}, {1.5f, 1.5f, 1.5f}},
    {{1.5f, 1.5f, 1.5f}, {-1.5f, 1.5f, 1.5f}},
    {{-1.5f, -1.5f, 1.5f}, {-1.5f, 1.5f, 1.5f}},
    {{-1.5f, -1.5f, -1.5f}, {-1.5f, -1.5f, 1.5f}},
    {{1.5f, -1.5f, -1.5f}, {1.5f, -1.5f, 1.5f}},
    {{1.5f, 1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}},
    {{-1.5f, 1.5f, -1.5f}, {-1.5f, 1.5f, 1.5f}},
};

// The turn shared by the lattice and the wire cube, after the swing along z.
void loadLatticeMatrix(const Scene3State& state, float viewZ)
{
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, viewZ);
    glRotatef(state.angleX, 1.0f, 0.0f, 0.0f);
    glRotatef(state.angleY, 0.0f, 1.0f, 0.0f);
    glRotatef(state.angleZ, 0.0f, 0.0f, 1.0f);
}

void drawQuadStack(const Scene3State& state)
{
    glColor4f(state.fade, state.fade, state.fade, 0.05f);
    glBindTexture(GL_TEXTURE_2D, iao3);
    setPerspective(45.0f);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glRotatef(state.angleZ, 0.0f, 0.0f, 1.0f);
    for (int k = 0; k < stackQuadCount; ++k) {
        glTranslatef(0.0f, 0.0f, stackQuadRise);
        glRotatef(static_cast<float>(k) + 0.25f * state.angleX, 0.0f, 0.0f, 1.0f);
        glBegin(GL_QUADS);
            for (const float* corner : stackQuad) {
                glTexCoord2f(corner[0], corner[1]);
                glVertex3f(corner[2], corner[3], corner[4]);
            }
        glEnd();
    }
}

void drawLattice(const Scene3State& state, float viewZ)
{
    float phases[scene3LatticeCount];
    scene3BallPhases(state, phases);
    for (int n = 0; n < scene3LatticeCount; ++n) {
        loadLatticeMatrix(state, viewZ);
        glTranslatef(state.lattice[n][0], state.lattice[n][1], state.lattice[n][2]);
        const float s = 0.7f + 0.3f * std::sin(phases[n]);
        glScalef(s, s, s);
        glColor3f(state.fade, state.fade, state.fade);
        glScalef(ballScale, ballScale, ballScale);
        glCallList(ballList);
    }
}

void drawWireCube(const Scene3State& state, float viewZ)
{
    loadLatticeMatrix(state, viewZ);
    glColor4f(0.1f * state.fade, state.fade, 0.5f * state.fade, 0.4f);
    glBegin(GL_LINES);
        for (const auto& edge : cubeEdges) {
            glVertex3f(edge[0][0], edge[0][1], edge[0][2]);
            glVertex3f(edge[1][0], edge[1][1], edge[1][2]);
        }
    glEnd();
}

}  // namespace

void scene3SetUp(Scene3State& state)
{
    int n = 0;
    for (int zi = 0; zi < scene3LatticeSide; ++zi)
        for (int yi = 0; yi < scene3LatticeSide; ++yi)
            for (int xi = 0; xi < scene3LatticeSide; ++xi, ++n) {
                state.lattice[n][0] = -1.0f + latticeSpacing * static_cast<float>(xi);
                state.lattice[n][1] = -1.0f + latticeSpacing * static_cast<float>(yi);
                state.lattice[n][2] = -1.0f + latticeSpacing * static_cast<float>(zi);
            }
    state.fade = 0.0f;
    state.angleX = 0.0f;
    state.angleY = 0.0f;
    state.angleZ = 0.0f;
    state.pulsePhase = 1.5f;
}

void scene3Update(Scene3State& state, std::uint32_t, std::uint32_t row)
{
    if (state.fade < 1.0f && row < fadeInBeforeRow)
        state.fade += fadeInPerStep;
    if (state.fade > 0.0f && row > fadeOutAfterRow)
        state.fade -= fadeOutPerStep;
    state.pulsePhase += pulsePhasePerStep;
    state.angleX += angleXPerStep;
    state.angleY += angleYPerStep;
    state.angleZ += angleZPerStep;
}

void scene3BallPhases(const Scene3State& state, float phases[scene3LatticeCount])
{
    const int layerSize = scene3LatticeSide * scene3LatticeSide;
    float ballPhase = state.pulsePhase;
    for (int n = 0; n < scene3LatticeCount; ++n) {
        phases[n] = ballPhase;
        ballPhase += ballPhasePerBall;
        if ((n + 1) % layerSize == 0)
            ballPhase += ballPhasePerLayer;
    }
}

void scene3Draw(const Scene3State& state)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Every colour is scaled by the fade: at 0 or below the frame is black. A drawn frame ends
    // in the states it starts with, so nothing needs setting here.
    if (state.fade <= 0.0f) {
        noteFrameBlank();
        return;
    }

    // Behind everything, blended, no depth test: the twisting stack.
    drawQuadStack(state);

    // The lattice, opaque and depth-tested.
    setPerspective(90.0f);
    glBindTexture(GL_TEXTURE_2D, texture4);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // One twelfth of angleY, as radians: the lattice swings between 1 and 5 units away.
    const float viewZ = -(3.0f + 2.0f * std::sin(state.angleY * 0.083333336f));
    drawLattice(state, viewZ);

    // Rays and cube: blended, hidden behind balls but not hiding each other.
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);

    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, viewZ);
    glRotatef(state.angleZ, 1.0f, 1.0f, 1.0f);
    drawRays(0.0f, 0.7f * state.fade, 0.9f * state.fade, 0.5f);
    glRotatef(state.angleZ + state.angleY, 1.0f, 1.0f, 0.0f);
    glScalef(outerFanScale, outerFanScale, outerFanScale);
    drawRays(0.9f * state.fade, 0.7f * state.fade, 0.0f, 0.5f);

    drawWireCube(state, viewZ);

    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

bool runScene3()
{
    Scene3State state;
    scene3SetUp(state);
    setSceneEntryStates();

    return runSceneFrames<Scene3State, scene3Update, scene3Draw,
                          playsBeforeOrder<Scene3State, 7>>(state);
}
