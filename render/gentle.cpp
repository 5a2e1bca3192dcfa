// The gentle picture: while it damps, each frame drawn is mixed with the picture shown before
// it (kept in a texture), so that a place's brightness follows what is drawn slowly.
#include <GL/gl.h>

#include "render/render.h"

namespace {

GLuint keptTexture = 0;
int textureWidth = 0, textureHeight = 0;  // powers of two, as GL 1.1 wants
bool kept = false;                        // the texture holds the picture shown last
GLint keptViewport[4] = {};

int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

}  // namespace

void dampFrame(float keep)
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (keptTexture == 0)
        glGenTextures(1, &keptTexture);
    glBindTexture(GL_TEXTURE_2D, keptTexture);
    if (width > textureWidth || height > textureHeight) {
        textureWidth = powerOfTwoAtLeast(width);
        textureHeight = powerOfTwoAtLeast(height);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureWidth, textureHeight, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, nullptr);
        kept = false;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    kept = kept && keptViewport[0] == viewport[0] && keptViewport[1] == viewport[1] &&
           keptViewport[2] == width && keptViewport[3] == height;
    if (kept) {
        // The last picture over this one, `keep` of it.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1.0f, 1.0f, 1.0f, keep);  // modulating the texture, GL's default
        const float s = float(width) / float(textureWidth), t = float(height) / float(textureHeight);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(-1.0f, -1.0f, 0.0f);
        glTexCoord2f(s, 0.0f);
        glVertex3f(1.0f, -1.0f, 0.0f);
        glTexCoord2f(s, t);
        glVertex3f(1.0f, 1.0f, 0.0f);
        glTexCoord2f(0.0f, t);
        glVertex3f(-1.0f, 1.0f, 0.0f);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    // What is shown now, for the next frame.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, viewport[0], viewport[1], width, height);
    for (int i = 0; i < 4; ++i)
        keptViewport[i] = viewport[i];
    kept = true;
    glPopAttrib();
}

void forgetDampedFrame()
{
    kept = false;
}
