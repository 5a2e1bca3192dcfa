// The view test the scenes use to leave out balls that cannot show: checked against the GL
// itself. Whatever sphereOutsideView calls outside must draw no pixel under setPerspective.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/headless.h"
#include "render/render.h"
#include "scenes/sceneparts.h"

namespace {

// Three discs of the sphere's radius, one in each axis plane: together they reach the sphere's
// farthest point towards every plane of the view, so they show if any of the sphere could.
void drawSphereDiscs(float x, float y, float z, float radius)
{
    const int segments = 48;
    for (int axis = 0; axis < 3; ++axis) {
        glBegin(GL_TRIANGLE_FAN);
            glVertex3f(x, y, z);
            for (int k = 0; k <= segments; ++k) {
                const float a = 6.2831853f * float(k) / float(segments);
                const float u = radius * std::cos(a), v = radius * std::sin(a);
                const float offset[3][3] = {{u, v, 0.0f}, {0.0f, u, v}, {u, 0.0f, v}};
                glVertex3f(x + offset[axis][0], y + offset[axis][1], z + offset[axis][2]);
            }
        glEnd();
    }
}

int litPixels()
{
    std::vector<unsigned char> rgba(640 * 480 * 4);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int lit = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        lit += rgba[i] != 0 ? 1 : 0;
    return lit;
}

}  // namespace

TEST(SphereOutsideView, PlainCases)
{
    struct Case {
        float fov, x, y, z, radius;
        bool outside;
    };
    // At fov 45 and depth 3 the picture reaches 1.243 up and 1.657 across.
    const Case cases[] = {
        {45.0f, 0.0f, 0.0f, -3.0f, 0.1f, false},   // the middle
        {45.0f, 0.0f, 1.5f, -3.0f, 0.1f, true},    // above
        {45.0f, 0.0f, -1.5f, -3.0f, 0.1f, true},   // below
        {45.0f, 0.0f, 1.3f, -3.0f, 0.1f, false},   // its lower edge reaches into the picture
        {45.0f, 0.0f, 1.5f, -3.0f, 0.3f, false},   // larger: reaches in
        {45.0f, 2.0f, 0.0f, -3.0f, 0.1f, true},    // right
        {45.0f, -2.0f, 0.0f, -3.0f, 0.1f, true},   // left
        {45.0f, 1.6f, 0.0f, -3.0f, 0.1f, false},   // at the right edge
        {45.0f, 0.0f, 0.0f, 0.5f, 0.1f, true},     // behind the eye
        {45.0f, 0.0f, 0.0f, -0.05f, 0.1f, false},  // across the near plane
        {130.0f, 0.0f, 5.0f, -1.0f, 0.1f, true},
        {130.0f, 0.0f, 2.0f, -1.0f, 0.1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fov " << c.fov << " at (" << c.x << ", " << c.y
                                        << ", " << c.z << ") radius " << c.radius);
        EXPECT_EQ(sphereOutsideView(c.x, c.y, c.z, c.radius, c.fov), c.outside);
    }
}

TEST(SphereOutsideView, WhatItLeavesOutDrawsNothing)
{
    ASSERT_TRUE(headlessMakeGlContext(640, 480));
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColor3f(1.0f, 1.0f, 1.0f);

    // Spheres swept across the top and right edges and through the near plane, for the fields
    // of view the scenes use.
    int outsideCount = 0, nearEdgeShown = 0;
    for (const float fov : {45.0f, 90.0f, 130.0f}) {
        setPerspective(fov);
        glLoadIdentity();
        const float halfH = std::tan(fov * 3.14159265f / 360.0f);
        const float halfW = halfH * 640.0f / 480.0f;
        for (const float depth : {3.0f, 1.0f, 0.3f}) {
            for (const float radius : {0.02f, 0.2f}) {
                for (int step = -8; step <= 8; ++step) {
                    const float past = float(step) * radius * 0.25f;
                    const float centres[3][3] = {
                        {0.0f, halfH * depth + past, -depth},
                        {halfW * depth + past, 0.0f, -depth},
                        {0.0f, 0.0f, -0.1f + past},
                    };
                    for (const auto& c : centres) {
                        glClear(GL_COLOR_BUFFER_BIT);
                        drawSphereDiscs(c[0], c[1], c[2], radius);
                        const int lit = litPixels();
                        if (sphereOutsideView(c[0], c[1], c[2], radius, fov)) {
                            ++outsideCount;
                            EXPECT_EQ(lit, 0) << "fov " << fov << " centre (" << c[0] << ", "
                                              << c[1] << ", " << c[2] << ") radius " << radius;
                        } else if (lit > 0 && step > 0) {
                            ++nearEdgeShown;
                        }
                    }
                }
            }
        }
    }
    // Not vacuous: many spheres were left out, and some just past an edge still showed.
    EXPECT_GT(outsideCount, 100);
    EXPECT_GT(nearEdgeShown, 10);
}
