#include "scenes/sceneparts.h"

#include <GL/gl.h>

#include "assets/assets.h"
#include "render/render.h"

namespace {

const StackCorner swirlQuad[4] = {
    {0.0f, 0.0f, -2.0f, -1.0f},
    {1.0f, 0.0f, 2.0f, -1.0f},
    {1.0f, 1.0f, 2.0f, 1.0f},
    {0.0f, 1.0f, -2.0f, 1.0f},
};
const int swirlQuadCount = 10;
const int swirlTurnBetweenQuads = 14;  // degrees
const float swirlAlpha = 0.2f;

}  // namespace

void drawTurningStack(const StackCorner (&quad)[4], int count, int turn, float fovDegrees,
                      float spin, float twist)
{
    setPerspective(fovDegrees);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glRotatef(spin, 0.0f, 0.0f, 1.0f);
    // The matrix is not reset between quads: each turn adds to the ones before.
    for (int n = 0; n < count; ++n) {
        const int k = n * turn;
        glRotatef(float(k) + 0.5f * twist, 1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
            for (const StackCorner& corner : quad) {
                glTexCoord2f(corner.u, corner.v);
                glVertex3f(corner.x, corner.y, 0.0f);
            }
        glEnd();
    }
}

void drawSwirl(float fade, float swirlAngle, float fovDegrees)
{
    glColor4f(fade, fade, fade, swirlAlpha);
    glBindTexture(GL_TEXTURE_2D, texture3);
    drawTurningStack(swirlQuad, swirlQuadCount, swirlTurnBetweenQuads, fovDegrees, swirlAngle,
                     swirlAngle);
}
