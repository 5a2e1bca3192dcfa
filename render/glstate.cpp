// The fixed GL state of the show, its two projections and the textured overlay rectangles.
// Rectangles are given in a 640×480 design space and mapped to the display by displayWidth.
#include <GL/gl.h>
#include <GL/glu.h>

#include "render/render.h"

std::int32_t displayWidth = 640;
std::int32_t displayHeight = 480;

namespace {

const GLfloat light1Ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
const GLfloat light1Diffuse[4] = {0.4f, 0.4f, 0.4f, 1.0f};
const GLfloat light1Position[4] = {0.0f, 0.0f, 5.0f, 1.0f};

// 1/640 and 1/480 as single-precision constants, for display sizes without a row of their own.
const float perDesignPixelX = 0.0015625f;
const float perDesignPixelY = 0.0020833334f;

struct OverlayCorners {
    std::int32_t x1, y1, x2, y2;
};

OverlayCorners mapCorners(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return {mapDesignCoordinate(x, false), mapDesignCoordinate(y, true),
            mapDesignCoordinate(x + w, false), mapDesignCoordinate(y + h, true)};
}

void drawQuad(const OverlayCorners& c)
{
    glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f); glVertex2i(c.x1, c.y1);
        glTexCoord2f(1.0f, 0.0f); glVertex2i(c.x2, c.y1);
        glTexCoord2f(1.0f, 1.0f); glVertex2i(c.x2, c.y2);
        glTexCoord2f(0.0f, 1.0f); glVertex2i(c.x1, c.y2);
    glEnd();
}

}  // namespace

double pixelScale()
{
    return double(displayHeight) / 480.0;
}

std::int32_t mapDesignCoordinate(std::int32_t value, bool vertical)
{
    switch (displayWidth) {
    case 640:
        return value;
    case 320:
        return value >> 1;
    case 800:
        return static_cast<std::int32_t>(value * 1.25);
    case 1024:
        return static_cast<std::int32_t>(value * 1.6);
    default:
        if (vertical)
            return static_cast<std::int32_t>(value * (displayHeight * double(perDesignPixelY)));
        return static_cast<std::int32_t>(value * (displayWidth * double(perDesignPixelX)));
    }
}

void initGlState()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    setPerspective(45.0f);
    glLightfv(GL_LIGHT1, GL_AMBIENT, light1Ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, light1Diffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, light1Position);
    glEnable(GL_LIGHT1);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(float(2.0 * pixelScale()));
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

void setPerspective(float fovDegrees)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovDegrees, double(displayWidth) / double(displayHeight), 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
}

void beginOverlay()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, displayWidth, displayHeight, 0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.375f, 0.375f, 0.0f);
}

void drawOverlayQuad(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     unsigned texture)
{
    const OverlayCorners corners = mapCorners(x, y, w, h);
    glBindTexture(GL_TEXTURE_2D, texture);
    drawQuad(corners);
}

void drawRotatedOverlayQuad(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                            unsigned texture, float angleDegrees)
{
    const OverlayCorners corners = mapCorners(x, y, w, h);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::int32_t cx = (corners.x1 + corners.x2) / 2;
    const std::int32_t cy = (corners.y1 + corners.y2) / 2;
    glTranslatef(float(cx), float(cy), 0.0f);
    glRotatef(angleDegrees, 0.0f, 0.0f, 1.0f);
    glTranslatef(float(-cx), float(-cy), 0.0f);
    drawQuad(corners);
}
