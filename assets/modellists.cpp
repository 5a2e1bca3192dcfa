// The show's three meshes and what the scenes draw of them: the ball and cube display lists
// (textured triangles only, so the caller's colour, texture and blending decide their look) and
// the fan of fading rays towards the tikkut vertices. Needs a current GL context.
#include <GL/gl.h>

#include <utility>

#include "assets/assetfiles.h"
#include "assets/assets.h"

Model pallo, tikkut, cuuba;
unsigned ballList, cubeList;

namespace {

// drawRays aims one ray at every this-many-th tikkut vertex.
const std::uint32_t rayVertexStride = 10;

unsigned compileTriangleList(const Model& model)
{
    const unsigned list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
        for (std::uint32_t i = 0; i < model.faceCount; i++) {
            const std::uint32_t corners[3] = {model.faces[i].a, model.faces[i].b,
                                              model.faces[i].c};
            for (std::uint32_t corner : corners) {
                const ModelVertex& vertex = model.vertices[corner];
                glTexCoord2f(vertex.u, vertex.v);
                glVertex3f(vertex.x, vertex.y, vertex.z);
            }
        }
    glEnd();
    glEndList();
    return list;
}

}  // namespace

void loadModelsAndLists()
{
    for (const auto& [path, model] : {std::pair{palloPath, &pallo}, std::pair{tikkutPath, &tikkut},
                                       std::pair{cuubaPath, &cuuba}})
        if (!loadingStopped())
            loadModel(path, model);
    ballList = compileTriangleList(pallo);
    cubeList = compileTriangleList(cuuba);
}

void drawRays(float r, float g, float b, float a)
{
    glBegin(GL_LINES);
        for (std::uint32_t k = 0; k < tikkut.vertexCount; k += rayVertexStride) {
            const ModelVertex& tip = tikkut.vertices[k];
            glColor4f(r, g, b, a);
            glVertex3f(0.0f, 0.0f, 0.0f);
            glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
            glVertex3f(tip.x, tip.y, tip.z);
        }
    glEnd();
}
