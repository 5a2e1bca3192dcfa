// The GL helpers: design-space mapping, overlay rectangles read back, and rotated overlays that
// add up on the modelview matrix.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "render/render.h"
#include "shell/shell.h"
#include "tests/support/tempdir.h"

namespace {

// Checks drawing by reading it back: the tests that draw make a headless context, run initGlState,
// draw through the overlay helpers and then compare pixels or GL matrices with worked numbers. The
// display size is global state, so a scoped guard sets it for one block and its destructor
// restores the old pair, even when an ASSERT returns early. The context has to exist before the
// first GL call. The last two tests need no GL and check the arithmetic of fitting and averaging a
// picture from tables.
struct DisplaySize {
    DisplaySize(int w, int h) : savedW(displayWidth), savedH(displayHeight)
    {
        displayWidth = w;
        displayHeight = h;
    }
    ~DisplaySize()
    {
        displayWidth = savedW;
        displayHeight = savedH;
    }
    int savedW, savedH;
};

// A 2×2 texture: top row red, bottom row green.
unsigned makeTopRedBottomGreenTexture()
{
    // Rows are 6 bytes with no padding, so the unpack alignment has to be 1 or 2 when this is
    // called. With GL's default of 4, the second row would be read from byte 8 and run past the
    // end of the array.
    const unsigned char pixels[12] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Nearest filtering keeps the two colours unmixed for exact comparison. The minifying filter
    // has to be set as well: its default wants mipmaps, and a texture with only level 0 would then
    // be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return name;
}

}  // namespace

TEST(OverlayMapping, DesignCoordinatesMapByDisplayWidth)
{
    struct Case {
        int width, height;
        std::int32_t value;
        bool vertical;
        std::int32_t expected;
    };
    // Both axes scale by width / 640 and the fraction is dropped: 176 × 1.6 = 281.6 gives 281.
    // Negative values differ by size: at 320 wide, -3 becomes -1.5 and goes down to -2, while at
    // 800 wide, -3.75 goes towards zero to -3.
    const Case cases[] = {
        {640, 480, 64, false, 64},     {640, 480, -3, true, -3},
        {320, 240, -3, false, -2},     {320, 240, 177, true, 88},
        {800, 600, -3, false, -3},     {800, 600, 3, true, 3},
        {1024, 768, 64, false, 102},   {1024, 768, 176, true, 281},
        {1024, 768, 576, false, 921},  {1024, 768, 304, true, 486},
        {1280, 960, 64, false, 128},   {1280, 960, 176, true, 352},
        {1280, 960, -3, false, -6},    {1152, 864, 304, true, 547},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.value);
        DisplaySize size(c.width, c.height);
        EXPECT_EQ(mapDesignCoordinate(c.value, c.vertical), c.expected);
    }
}

TEST(Overlay, QuadCoversItsDesignRectangleUprightAndLandsInAScreenshot)
{
    TempDir dir;
    ASSERT_TRUE(headlessMakeGlContext());
    DisplaySize size(640, 480);
    initGlState();
    const unsigned texture = makeTopRedBottomGreenTexture();
    glClear(GL_COLOR_BUFFER_BIT);
    beginOverlay();
    glColor4f(1, 1, 1, 1);
    drawOverlayQuad(64, 176, 512, 128, texture);
    // The counter supplies the number in the file name, so setting it here gives screen01.raw
    // whatever was saved before.
    screenshotCounter = 1;
    saveScreenshot();

    const std::vector<unsigned char> shot = readFileBytes("screen01.raw");
    // 640 × 480 pixels of 3 bytes, with no header and no row padding, which the index below relies
    // on.
    ASSERT_EQ(shot.size(), 921600u);
    // Design y grows downwards; file rows run bottom-up.
    auto pixel = [&](int x, int designY) {
        // Design y 176 is file row 303, so its pixel at x 64 starts at byte (303 × 640 + 64) × 3 =
        // 581952.
        const int row = 479 - designY;
        const unsigned char* p = &shot[(std::size_t(row) * 640 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
    EXPECT_EQ(pixel(64, 176), red);    // top left corner inside
    // The far edges are exclusive: 64 + 512 = 576, so 575 is the last column covered, and 176 +
    // 128 = 304 makes 303 the last row.
    EXPECT_EQ(pixel(575, 176), red);   // top right
    EXPECT_EQ(pixel(64, 303), green);  // bottom left: the image's last row
    EXPECT_EQ(pixel(575, 303), green);
    EXPECT_EQ(pixel(63, 200), black);  // just outside each edge
    EXPECT_EQ(pixel(576, 200), black);
    EXPECT_EQ(pixel(300, 175), black);
    EXPECT_EQ(pixel(300, 304), black);
}

TEST(Overlay, RotatedQuadsTurnAboutTheCentreAndAddUp)
{
    ASSERT_TRUE(headlessMakeGlContext());
    DisplaySize size(640, 480);
    initGlState();
    struct Case {
        const char* what;
        std::int32_t x, w;
        float firstAngle, secondAngle;
        float expectedAngle;
        float expectedTx;  // translation of the combined matrix along x
    };
    // Half turns show the centre: the translation is twice the centre's x.
    const Case cases[] = {
        {"centre of 0..257 is 128", 0, 257, 90, 90, 180, 256},
        {"centre of -257..0 is -128", -257, 257, 90, 90, 180, -256},
        {"5 then 10 degrees add up to 15", 0, 0, 5, 10, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beginOverlay();
        // Starts the product from identity, so that the matrix read below holds just the two
        // turns. The second call has to multiply onto the first rather than reset it.
        glLoadIdentity();
        drawRotatedOverlayQuad(c.x, 0, c.w, 0, 0, c.firstAngle);
        drawRotatedOverlayQuad(c.x, 0, c.w, 0, 0, c.secondAngle);
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const float radians = c.expectedAngle * 3.14159265f / 180.0f;
        // GL matrices are stored by column: elements 0 and 1 are the cosine and sine of the turn,
        // and 12 is the x translation. A half turn about c maps x to 2c - x, hence 256 for a
        // centre of 128.
        EXPECT_NEAR(m[0], std::cos(radians), 1e-5);
        EXPECT_NEAR(m[1], std::sin(radians), 1e-5);
        EXPECT_NEAR(m[12], c.expectedTx, 1e-3);
    }
}

TEST(Overlay, BeginOverlayClearsDepthOnly)
{
    ASSERT_TRUE(headlessMakeGlContext());
    DisplaySize size(640, 480);
    initGlState();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour goes back to black after the blue is laid down, so a colour clear inside
    // beginOverlay would show up as a lost blue pixel.
    glClearColor(0, 0, 0, 0);
    beginOverlay();
    unsigned char pixel[3] = {};
    glReadPixels(320, 240, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_NEAR(projection[0], 2.0f / 640.0f, 1e-7);
    // The negative y scale makes y grow downwards, and one unit is one display pixel on both axes.
    EXPECT_NEAR(projection[5], -2.0f / 480.0f, 1e-7);
}

// What the scenes draw in pixels follows the picture's height: the overlay mapping and the line
// width, drawn and read back at the design size and at three times it.
TEST(PictureSize, OverlaysAndLinesScaleWithThePicture)
{
    struct Case {
        int width, height;
        double scale;
        int left, top, right, bottom;  // drawOverlayQuad(64, 176, 512, 128): pixels covered
        double lineWidth;              // a smoothed line's coverage across it, in pixels
    };
    // At three times the size the exclusive right edge is (64 + 512) × 3 = 1728, so the last
    // column is 1727. Likewise the last row is 304 × 3 - 1 = 911.
    const Case cases[] = {
        {640, 480, 1.0, 64, 176, 575, 303, 2.0},
        {1920, 1440, 3.0, 192, 528, 1727, 911, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_TRUE(headlessMakeGlContext(c.width, c.height));
        // The viewport is set to the whole picture, so that the read-back sees the overlay at full
        // size.
        glViewport(0, 0, c.width, c.height);
        DisplaySize size(c.width, c.height);
        EXPECT_DOUBLE_EQ(pixelScale(), c.scale);
        initGlState();
        GLfloat lineWidth = 0;
        glGetFloatv(GL_LINE_WIDTH, &lineWidth);
        EXPECT_FLOAT_EQ(lineWidth, float(2.0 * c.scale));

        const unsigned texture = makeTopRedBottomGreenTexture();
        glClear(GL_COLOR_BUFFER_BIT);
        beginOverlay();
        glColor4f(1, 1, 1, 1);
        drawOverlayQuad(64, 176, 512, 128, texture);
        std::vector<unsigned char> picture(std::size_t(c.width) * c.height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, c.width, c.height, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
        // An inverted box: the first lit pixel sets all four sides, and a black picture leaves
        // right and bottom at -1, which fails the checks.
        int left = c.width, top = c.height, right = -1, bottom = -1;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // glReadPixels returns the bottom row first, while y here counts from the top.
                const unsigned char* p = &picture[(std::size_t(c.height - 1 - y) * c.width + x) * 3];
                if (p[0] + p[1] + p[2] > 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(bottom, c.bottom);

        // A level line across the picture, as the rays are drawn: untextured, blended.
        glClear(GL_COLOR_BUFFER_BIT);
        // Without texturing the line takes the current colour, still white from the overlay, so
        // the red channel alone measures its coverage.
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_LINES);
        glVertex2f(0.0f, float(c.height) / 2.0f);
        glVertex2f(float(c.width), float(c.height) / 2.0f);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glReadPixels(0, 0, c.width, c.height, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
        // Summing brightness down one column gives the width even where smoothing leaves partly
        // lit rows: 0.5 + 1 + 0.5 counts as 2 pixels.
        double coverage = 0.0;
        const int column = c.width / 3;
        for (int y = 0; y < c.height; ++y)
            coverage += picture[(std::size_t(y) * c.width + column) * 3] / 255.0;
        EXPECT_NEAR(coverage, c.lineWidth, 0.5);
    }
    // Leaves a context of the default size current for the tests that follow, in place of the
    // 1920×1440 one.
    ASSERT_TRUE(headlessMakeGlContext());
}

TEST(PictureSize, FrameFitsTheLargestEvenFourByThreePictureCentred)
{
    struct Case {
        int frameWidth, frameHeight;
        PictureFit fit;
    };
    // Width is rounded down to even: 2000×1000 allows 1333.3, so 1332 is used, with (2000 - 1332)
    // / 2 = 334 left at each side. In 1921×1081 both odd sizes come down, and the offsets 240.5
    // and 0.5 drop their halves.
    const Case cases[] = {
        {640, 480, {640, 480, 0, 0}},       {1920, 1080, {1440, 1080, 240, 0}},
        {2880, 2160, {2880, 2160, 0, 0}},   {3840, 2160, {2880, 2160, 480, 0}},
        {1366, 768, {1024, 768, 171, 0}},   {2000, 1000, {1332, 1000, 334, 0}},
        {1080, 1920, {1080, 810, 0, 555}},  {1921, 1081, {1440, 1080, 240, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight);
        const PictureFit fit = fitPicture(c.frameWidth, c.frameHeight);
        EXPECT_EQ(fit.width, c.fit.width);
        EXPECT_EQ(fit.height, c.fit.height);
        EXPECT_EQ(fit.x, c.fit.x);
        EXPECT_EQ(fit.y, c.fit.y);
    }
}

TEST(PictureSize, AveragingWeighsEachSourcePixelByTheAreaItCovers)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> from;
        int fromWidth, fromHeight, toWidth, toHeight;
        std::vector<unsigned char> expected;
    };
    // In the three-to-two case each target pixel covers 1.5 source pixels: (0 + 255 / 2) / 1.5 =
    // 85 and (255 / 2 + 90) / 1.5 = 145. For 3x3 the mean is 13 / 9, about 1.44, giving 1.
    const Case cases[] = {
        {"2x2 to one", {0, 255, 100, 45}, 2, 2, 1, 1, {100}},
        {"three across to two: halves of the middle one", {0, 255, 90}, 3, 1, 2, 1, {85, 145}},
        {"3x3 down to one rounds to nearest", {1, 1, 1, 1, 1, 1, 1, 1, 5}, 3, 3, 1, 1, {1}},
        {"one up to two copies it", {77}, 1, 1, 2, 1, {77, 77}},
        {"rows keep their order", {10, 10, 20, 20, 200, 200, 250, 250}, 2, 4, 1, 2, {15, 225}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> to(std::size_t(c.toWidth) * c.toHeight, 0);
        averagePicture(c.from.data(), c.fromWidth, c.fromHeight, 1, to.data(), c.toWidth,
                       c.toHeight);
        EXPECT_EQ(to, c.expected);
    }
}
