// Helpers for scene tests: generator bookkeeping, a headless GL context with flat stand-in
// textures and a small octahedral ball, and read-back of the picture.
#include "tests/support/scenetest.h"

#include <GL/gl.h>

#include <algorithm>

#include "assets/assets.h"
#include "assets/texturetable.h"
#include "platform/headless.h"
#include "render/render.h"
#include "scenes/scenes.h"

namespace {

// Size of both the GL context and every picture array here, so a picture handed to litRegion or
// pixelChannel must have these dimensions.
const int pictureW = 640;
const int pictureH = 480;

// One step of the generator, wrapping modulo 2^32. It has to match the step behind
// showRandomState, or randomDrawsSince would not find the current state.
std::uint32_t nextState(std::uint32_t state)
{
    return state * 214013u + 2531011u;
}

// An octahedron of radius 1: enough of a ball for the scenes' transforms.
const float ballCorners[6][5] = {
    // u, v, x, y, z
    {0.5f, 0.0f, 0.0f, 1.0f, 0.0f},  {0.0f, 0.5f, -1.0f, 0.0f, 0.0f},
    {0.5f, 0.5f, 0.0f, 0.0f, 1.0f},  {1.0f, 0.5f, 1.0f, 0.0f, 0.0f},
    {0.5f, 1.0f, 0.0f, 0.0f, -1.0f}, {0.5f, 1.0f, 0.0f, -1.0f, 0.0f},
};
// Indices into ballCorners, four faces around the top corner and four around the bottom one, each
// wound counter-clockwise seen from outside.
const int ballFaces[8][3] = {
    {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1},
    {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4},
};

// Needs a current context. GL_COMPILE only records the triangles; nothing is drawn until the list
// is called.
void compileTestBall()
{
    ballList = glGenLists(1);
    glNewList(ballList, GL_COMPILE);
    glBegin(GL_TRIANGLES);
        for (const auto& face : ballFaces) {
            for (int corner : face) {
                const float* v = ballCorners[corner];
                glTexCoord2f(v[0], v[1]);
                glVertex3f(v[2], v[3], v[4]);
            }
        }
    glEnd();
    glEndList();
}

}  // namespace

int randomDrawsSince(std::uint32_t startState, int limit)
{
    std::uint32_t state = startState;
    // The limit is inclusive, and 0 comes back when nothing was drawn.
    for (int draws = 0; draws <= limit; ++draws) {
        if (state == showRandomState)
            return draws;
        state = nextState(state);
    }
    return -1;
}

int randomValueAfter(std::uint32_t state, int draws)
{
    for (int i = 0; i < draws; ++i)
        state = nextState(state);
    // Bits 16 to 30 give 0 to 32767. From state 1, one draw gives state 2745024 and the value 41.
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

// A name that is not in the table changes nothing. Otherwise the texture is still bound on return.
void setTextureGrey(unsigned texture, unsigned char grey)
{
    // The show's twenty textures at their sizes.
    for (const TextureRow& standIn : textureTable) {
        if (*standIn.name != texture)
            continue;
        const std::vector<unsigned char> pixels(std::size_t(standIn.width) * standIn.height * 3,
                                                grey);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // GL's default minifying filter wants mipmaps. Only level 0 is loaded here, so the texture
        // would be incomplete without this.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, standIn.width, standIn.height, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, pixels.data());
        return;
    }
}

bool makeSceneGl()
{
    // Set only after full success, so a failed context is tried again on the next call.
    static bool made = false;
    displayWidth = pictureW;
    displayHeight = pictureH;
    if (!made) {
        if (!headlessMakeGlContext(pictureW, pictureH))
            return false;
        GLuint names[textureCount];
        glGenTextures(textureCount, names);
        for (int i = 0; i < textureCount; ++i)
            *textureTable[i].name = names[i];
        compileTestBall();
        made = true;
    }
    // From here on the work is repeated on each call, which undoes grey levels left by an earlier
    // test.
    initGlState();
    for (const TextureRow& standIn : textureTable)
        setTextureGrey(*standIn.name, 255);
    return true;
}

std::vector<unsigned char> readPicture()
{
    // Four bytes a pixel keep each row a multiple of 4, so GL's default pack alignment adds no
    // padding.
    std::vector<unsigned char> bottomUp(std::size_t(pictureW) * pictureH * 4);
    glFinish();
    glReadPixels(0, 0, pictureW, pictureH, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<unsigned char> topDown(bottomUp.size());
    const std::size_t rowBytes = std::size_t(pictureW) * 4;
    // GL delivers the bottom row first: row 0 of the result comes from row 479.
    for (int y = 0; y < pictureH; ++y)
        std::copy_n(bottomUp.begin() + std::ptrdiff_t((pictureH - 1 - y) * rowBytes), rowBytes,
                    topDown.begin() + std::ptrdiff_t(y * rowBytes));
    return topDown;
}

LitRegion litRegion(const std::vector<unsigned char>& picture, int channel, int threshold)
{
    LitRegion region;
    // Left and top start beyond the picture so that the first lit pixel lowers them; right and
    // bottom start at -1.
    region.left = pictureW;
    region.top = pictureH;
    for (int y = 0; y < pictureH; ++y) {
        for (int x = 0; x < pictureW; ++x) {
            if (pixelChannel(picture, x, y, channel) <= threshold)
                continue;
            ++region.count;
            region.left = std::min(region.left, x);
            region.right = std::max(region.right, x);
            region.top = std::min(region.top, y);
            region.bottom = std::max(region.bottom, y);
        }
    }
    // Without a lit pixel, left and top would still be 640 and 480.
    if (region.count == 0)
        region = LitRegion{};
    return region;
}

int brightest(const std::vector<unsigned char>& picture)
{
    int best = 0;
    // Steps by whole pixels and leaves alpha out; an empty picture gives 0.
    for (std::size_t i = 0; i < picture.size(); i += 4)
        best = std::max({best, int(picture[i]), int(picture[i + 1]), int(picture[i + 2])});
    return best;
}

int pixelChannel(const std::vector<unsigned char>& picture, int x, int y, int channel)
{
    // Coordinates are not checked. Pixel (1, 1), channel 2 is byte (640 + 1) * 4 + 2 = 2566.
    return picture[(std::size_t(y) * pictureW + x) * 4 + channel];
}
