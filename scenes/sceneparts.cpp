#include "scenes/sceneparts.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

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

// setPerspective's near plane, and the margin kept around the picture by sphereOutsideView
// (smoothed lines 2 pixels wide reach past their ends), in pixels at 480 rows.
const float nearPlane = 0.1f;
const float viewMarginPixels = 4.0f;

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

void setSceneEntryStates()
{
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

void drawSwirl(float fade, float swirlAngle, float fovDegrees)
{
    glColor4f(fade, fade, fade, swirlAlpha);
    glBindTexture(GL_TEXTURE_2D, texture3);
    drawTurningStack(swirlQuad, swirlQuadCount, swirlTurnBetweenQuads, fovDegrees, swirlAngle,
                     swirlAngle);
}

float modelRadius(const Model& model)
{
    float largest = 0.0f;
    for (std::uint32_t i = 0; i < model.vertexCount; ++i) {
        const ModelVertex& v = model.vertices[i];
        largest = std::max(largest, v.x * v.x + v.y * v.y + v.z * v.z);
    }
    return std::sqrt(largest);
}

bool sphereOutsideView(float x, float y, float z, float radius, float fovDegrees)
{
    const float r = radius * 1.01f + 0.001f;  // room for rounding in the GL's transforms
    if (z - r > -nearPlane)
        return true;
    // Half the picture's height and width at unit depth, widened by the margin.
    const double halfH = std::tan(double(fovDegrees) * 3.14159265358979 / 360.0);
    const double halfW = halfH * double(displayWidth) / double(displayHeight);
    const double margin = viewMarginPixels * pixelScale();
    const double tanY = halfH * (1.0 + 2.0 * margin / double(displayHeight));
    const double tanX = halfW * (1.0 + 2.0 * margin / double(displayWidth));
    // Signed distances from the four side planes through the eye; positive is outside.
    const double depth = -double(z);
    const double outsideTop = (double(y) - tanY * depth) / std::sqrt(1.0 + tanY * tanY);
    const double outsideBottom = (-double(y) - tanY * depth) / std::sqrt(1.0 + tanY * tanY);
    const double outsideRight = (double(x) - tanX * depth) / std::sqrt(1.0 + tanX * tanX);
    const double outsideLeft = (-double(x) - tanX * depth) / std::sqrt(1.0 + tanX * tanX);
    return outsideTop > r || outsideBottom > r || outsideRight > r || outsideLeft > r;
}
