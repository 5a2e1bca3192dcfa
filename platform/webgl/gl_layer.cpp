// The part of GL 1.1 the show draws with, on WebGL (OpenGL ES 2.0 calls): immediate-mode
// triangles, quads and lines, display lists, the modelview and projection matrices with the
// projections of the GL utility library, texture modulated by the current colour, and the
// wide lines of the show, and an attribute stack for the states the show changes. The core's
// sources call these under their GL 1.1 names (platform/webgl/gl_names.h); the state WebGL has
// itself (blending, depth, culling, textures) stays WebGL's.
//
// One shader program does it all: position through one matrix (projection × modelview, or none
// for lines, which are widened on this side), the colour per vertex, times the texture when
// texturing is on and a texture is bound. Vertices of glBegin/glEnd are gathered here and drawn
// at glEnd; a display list keeps its triangles in a buffer of its own and takes the colour that
// is current when it is called, as GL does when the list sets none.
#include <GLES2/gl2.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/webgl/gl_layer.h"

namespace {

// GL 1.1 numbers that GLES 2.0 has no name for.
constexpr GLenum glQuads = 0x0007;
constexpr GLenum glModelview = 0x1700;
constexpr GLenum glProjection = 0x1701;
constexpr GLenum glTexture = 0x1702;
constexpr GLenum glMatrixModeQuery = 0x0BA0;
constexpr GLenum glModelviewMatrixQuery = 0x0BA6;
constexpr GLenum glProjectionMatrixQuery = 0x0BA7;
constexpr GLenum glTextureMatrixQuery = 0x0BA8;
constexpr GLenum glTexture2d = 0x0DE1;
constexpr GLenum glCompile = 0x1300;

struct Vertex {
    float x, y, z, w;
    float u, v;
    float r, g, b, a;
};

struct Matrix {
    float m[16];  // column-major, as GL keeps them
};

Matrix identity()
{
    Matrix i{};
    i.m[0] = i.m[5] = i.m[10] = i.m[15] = 1.0f;
    return i;
}

Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            r.m[column * 4 + row] = sum;
        }
    return r;
}

struct DisplayList {
    GLuint buffer = 0;
    GLsizei vertexCount = 0;
    GLenum mode = GL_TRIANGLES;
};

struct Layer {
    bool ready = false;
    GLuint program = 0;
    GLint mvpLocation = -1, texturedLocation = -1, samplerLocation = -1;
    GLuint streamBuffer = 0;

    std::vector<Matrix> modelview{identity()};
    std::vector<Matrix> projection{identity()};
    // The texture matrix is kept, never used: the show draws with texture coordinates as given.
    std::vector<Matrix> texture{identity()};
    int viewport[4] = {0, 0, 640, 480};

    // The layer's own part of the states glPushAttrib keeps.
    struct Current {
        GLenum matrixMode = glModelview;
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float texCoord[2] = {0.0f, 0.0f};
        bool texturing = false;
        GLuint boundTexture = 0;
        float lineWidth = 1.0f;
    } current;

    // Between glBegin and glEnd.
    bool inside = false;
    GLenum mode = GL_TRIANGLES;
    std::vector<Vertex> vertices;
    std::vector<Vertex> scratch;

    // Between glNewList and glEndList.
    GLuint compiling = 0;
    std::vector<Vertex> listVertices;
    GLenum listMode = GL_TRIANGLES;
    std::vector<DisplayList> lists{DisplayList{}};  // list names count from 1

    std::vector<struct Attributes> attributeStack;
    std::vector<struct ClientAttributes> clientAttributeStack;
};

// What glPushAttrib keeps: the layer's own states and WebGL's that the show changes.
struct Attributes {
    Layer::Current layer;
    GLboolean blend, depthTest, cullFace, scissorTest;
    GLint blendSourceRgb, blendDestinationRgb, blendSourceAlpha, blendDestinationAlpha;
    GLint depthFunction, cullFaceMode, frontFace;
    GLboolean depthMask, colourMask[4];
    GLfloat clearColour[4], clearDepth;
    GLint viewport[4], scissorBox[4];
};

// What glPushClientAttrib keeps: the pixel store (the layer sets its vertex arrays at every draw).
struct ClientAttributes {
    GLint packAlignment, unpackAlignment;
};

Layer layer;

const char* const vertexShader =
    "attribute vec4 position;\n"
    "attribute vec2 texCoord;\n"
    "attribute vec4 colour;\n"
    "uniform mat4 mvp;\n"
    "varying vec2 vTexCoord;\n"
    "varying vec4 vColour;\n"
    "void main() {\n"
    "    gl_Position = mvp * position;\n"
    "    vTexCoord = texCoord;\n"
    "    vColour = colour;\n"
    "}\n";

const char* const fragmentShader =
    "precision mediump float;\n"
    "uniform sampler2D picture;\n"
    "uniform bool textured;\n"
    "varying vec2 vTexCoord;\n"
    "varying vec4 vColour;\n"
    "void main() {\n"
    "    vec4 c = vColour;\n"
    "    if (textured) c *= texture2D(picture, vTexCoord);\n"
    "    gl_FragColor = c;\n"
    "}\n";

GLuint compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

constexpr GLuint positionAttribute = 0, texCoordAttribute = 1, colourAttribute = 2;

std::vector<Matrix>& currentStack()
{
    return layer.current.matrixMode == glProjection ? layer.projection
           : layer.current.matrixMode == glTexture  ? layer.texture
                                            : layer.modelview;
}

Matrix& currentMatrix()
{
    return currentStack().back();
}

// Takes the top of `stack` into `top`; false when the stack is empty (a pop without its push
// does nothing, as GL only flags it).
template <typename T>
bool popInto(std::vector<T>& stack, T* top)
{
    if (stack.empty())
        return false;
    *top = stack.back();
    stack.pop_back();
    return true;
}

void setCapability(GLenum capability, GLboolean on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void applyMatrix(const Matrix& by)
{
    Matrix& m = currentMatrix();
    m = multiply(m, by);
}

Matrix modelviewProjection()
{
    return multiply(layer.projection.back(), layer.modelview.back());
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void useProgram(const Matrix& mvp, bool textureCoordinates)
{
    glUseProgram(layer.program);
    glUniformMatrix4fv(layer.mvpLocation, 1, GL_FALSE, mvp.m);
    // An unbound texture is no texture in GL 1.1 (the default object is never complete).
    glUniform1i(layer.texturedLocation,
                layer.current.texturing && layer.current.boundTexture != 0 && textureCoordinates ? 1 : 0);
}

void pointAttributes(bool colours)
{
    glEnableVertexAttribArray(positionAttribute);
    glVertexAttribPointer(positionAttribute, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(texCoordAttribute);
    glVertexAttribPointer(texCoordAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    if (colours) {
        glEnableVertexAttribArray(colourAttribute);
        glVertexAttribPointer(colourAttribute, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, r)));
    } else {
        glDisableVertexAttribArray(colourAttribute);
        const float* c = layer.current.colour;
        glVertexAttrib4f(colourAttribute, c[0], c[1], c[2], c[3]);
    }
}

void drawStream(GLenum mode, const std::vector<Vertex>& vertices, const Matrix& mvp)
{
    if (vertices.empty())
        return;
    useProgram(mvp, true);
    glBindBuffer(GL_ARRAY_BUFFER, layer.streamBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    pointAttributes(true);
    glDrawArrays(mode, 0, GLsizei(vertices.size()));
}

// Quads as two triangles each, corners 0 1 2 and 0 2 3.
void quadsToTriangles(const std::vector<Vertex>& quads, std::vector<Vertex>* triangles)
{
    triangles->clear();
    for (std::size_t i = 0; i + 3 < quads.size(); i += 4) {
        const Vertex* q = &quads[i];
        const Vertex corners[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        triangles->insert(triangles->end(), corners, corners + 6);
    }
}

Vertex transformed(const Matrix& m, const Vertex& v)
{
    Vertex out = v;
    out.x = m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z + m.m[12] * v.w;
    out.y = m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z + m.m[13] * v.w;
    out.z = m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z + m.m[14] * v.w;
    out.w = m.m[3] * v.x + m.m[7] * v.y + m.m[11] * v.z + m.m[15] * v.w;
    return out;
}

Vertex mix(const Vertex& a, const Vertex& b, float t)
{
    Vertex out;
    const float* pa = &a.x;
    const float* pb = &b.x;
    float* po = &out.x;
    for (std::size_t k = 0; k < sizeof(Vertex) / sizeof(float); ++k)
        po[k] = pa[k] + (pb[k] - pa[k]) * t;
    return out;
}

// Lines as quads of the line width in window pixels (WebGL draws lines one pixel wide at
// most): each segment is taken to clip space, cut at the near plane, and widened across its
// direction on the screen. The quads are drawn without a further matrix.
void linesToQuads(const std::vector<Vertex>& lines, std::vector<Vertex>* triangles)
{
    triangles->clear();
    const Matrix mvp = modelviewProjection();
    const float half = layer.current.lineWidth * 0.5f;
    const float sx = layer.viewport[2] * 0.5f, sy = layer.viewport[3] * 0.5f;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        Vertex a = transformed(mvp, lines[i]);
        Vertex b = transformed(mvp, lines[i + 1]);
        // Cut at -z = w (the near plane): both points keep z + w >= 0.
        const float da = a.z + a.w, db = b.z + b.w;
        if (da < 0.0f && db < 0.0f)
            continue;
        if (da < 0.0f)
            a = mix(a, b, da / (da - db));
        else if (db < 0.0f)
            b = mix(b, a, db / (db - da));
        if (a.w <= 0.0f || b.w <= 0.0f)
            continue;
        const float ax = a.x / a.w * sx, ay = a.y / a.w * sy;
        const float bx = b.x / b.w * sx, by = b.y / b.w * sy;
        float dx = bx - ax, dy = by - ay;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length < 1e-6f) {
            dx = 1.0f;
            dy = 0.0f;
        } else {
            dx /= length;
            dy /= length;
        }
        // Across the line, in normalised device units per window pixel.
        const float nx = -dy * half / sx, ny = dx * half / sy;
        Vertex a1 = a, a2 = a, b1 = b, b2 = b;
        a1.x += nx * a.w; a1.y += ny * a.w;
        a2.x -= nx * a.w; a2.y -= ny * a.w;
        b1.x += nx * b.w; b1.y += ny * b.w;
        b2.x -= nx * b.w; b2.y -= ny * b.w;
        const Vertex corners[6] = {a1, a2, b2, a1, b2, b1};
        triangles->insert(triangles->end(), corners, corners + 6);
    }
}

void addVertex(float x, float y, float z)
{
    const Layer::Current& c = layer.current;
    Vertex v{x, y, z, 1.0f, c.texCoord[0], c.texCoord[1], c.colour[0], c.colour[1], c.colour[2], c.colour[3]};
    if (layer.compiling != 0)
        layer.listVertices.push_back(v);
    else
        layer.vertices.push_back(v);
}

}  // namespace

bool glLayerStart(int width, int height)
{
    layer = Layer{};
    layer.viewport[2] = width;
    layer.viewport[3] = height;
    layer.program = glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentShader);
    glAttachShader(layer.program, vs);
    glAttachShader(layer.program, fs);
    glBindAttribLocation(layer.program, positionAttribute, "position");
    glBindAttribLocation(layer.program, texCoordAttribute, "texCoord");
    glBindAttribLocation(layer.program, colourAttribute, "colour");
    glLinkProgram(layer.program);
    GLint linked = 0;
    glGetProgramiv(layer.program, GL_LINK_STATUS, &linked);
    if (!linked)
        return false;
    layer.mvpLocation = glGetUniformLocation(layer.program, "mvp");
    layer.texturedLocation = glGetUniformLocation(layer.program, "textured");
    layer.samplerLocation = glGetUniformLocation(layer.program, "picture");
    glUseProgram(layer.program);
    glUniform1i(layer.samplerLocation, 0);
    glGenBuffers(1, &layer.streamBuffer);
    glViewport(0, 0, width, height);
    layer.ready = true;
    return true;
}

void glLayerResize(int width, int height)
{
    layer.viewport[0] = layer.viewport[1] = 0;
    layer.viewport[2] = width;
    layer.viewport[3] = height;
    glViewport(0, 0, width, height);
}

extern "C" {

void showGlBegin(GLenum mode)
{
    layer.inside = true;
    layer.mode = mode;
    layer.vertices.clear();
    if (layer.compiling != 0)
        layer.listMode = mode;
}

void showGlEnd()
{
    layer.inside = false;
    if (layer.compiling != 0 || !layer.ready)
        return;
    switch (layer.mode) {
    case glQuads:
        quadsToTriangles(layer.vertices, &layer.scratch);
        drawStream(GL_TRIANGLES, layer.scratch, modelviewProjection());
        break;
    case GL_LINES:
        linesToQuads(layer.vertices, &layer.scratch);
        drawStream(GL_TRIANGLES, layer.scratch, identity());
        break;
    default:
        drawStream(layer.mode, layer.vertices, modelviewProjection());
        break;
    }
    layer.vertices.clear();
}

void showGlVertex2i(GLint x, GLint y) { addVertex(float(x), float(y), 0.0f); }
void showGlVertex3f(GLfloat x, GLfloat y, GLfloat z) { addVertex(x, y, z); }

void showGlTexCoord2f(GLfloat s, GLfloat t)
{
    layer.current.texCoord[0] = s;
    layer.current.texCoord[1] = t;
}

void showGlColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    layer.current.colour[0] = clamp01(r);
    layer.current.colour[1] = clamp01(g);
    layer.current.colour[2] = clamp01(b);
    layer.current.colour[3] = clamp01(a);
}

void showGlColor3f(GLfloat r, GLfloat g, GLfloat b) { showGlColor4f(r, g, b, 1.0f); }

void showGlMatrixMode(GLenum mode) { layer.current.matrixMode = mode; }
void showGlLoadIdentity() { currentMatrix() = identity(); }

void showGlPushMatrix()
{
    auto& stack = currentStack();
    stack.push_back(stack.back());
}

void showGlPopMatrix()
{
    auto& stack = currentStack();
    if (stack.size() > 1)
        stack.pop_back();
}

void showGlLoadMatrixf(const GLfloat* m)
{
    std::memcpy(currentMatrix().m, m, sizeof(Matrix::m));
}

void showGlGetIntegerv(GLenum name, GLint* values)
{
    if (name == glMatrixModeQuery)
        *values = GLint(layer.current.matrixMode);
    else
        glGetIntegerv(name, values);
}

void showGlGetFloatv(GLenum name, GLfloat* values)
{
    const std::vector<Matrix>* stack = name == glModelviewMatrixQuery    ? &layer.modelview
                                       : name == glProjectionMatrixQuery ? &layer.projection
                                       : name == glTextureMatrixQuery    ? &layer.texture
                                                                         : nullptr;
    if (stack != nullptr)
        std::memcpy(values, stack->back().m, sizeof(Matrix::m));
    else
        glGetFloatv(name, values);
}

// Every state the layer keeps for the show is saved whatever the mask: the show asks for all of
// them (GL_ALL_ATTRIB_BITS) or for none.
void showGlPushAttrib(GLbitfield)
{
    Attributes a;
    a.layer = layer.current;
    a.blend = glIsEnabled(GL_BLEND);
    a.depthTest = glIsEnabled(GL_DEPTH_TEST);
    a.cullFace = glIsEnabled(GL_CULL_FACE);
    a.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_BLEND_SRC_RGB, &a.blendSourceRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &a.blendDestinationRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &a.blendSourceAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &a.blendDestinationAlpha);
    glGetIntegerv(GL_DEPTH_FUNC, &a.depthFunction);
    glGetIntegerv(GL_CULL_FACE_MODE, &a.cullFaceMode);
    glGetIntegerv(GL_FRONT_FACE, &a.frontFace);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &a.depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, a.colourMask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, a.clearColour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &a.clearDepth);
    glGetIntegerv(GL_VIEWPORT, a.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, a.scissorBox);
    layer.attributeStack.push_back(a);
}

void showGlPopAttrib()
{
    Attributes a;
    if (!popInto(layer.attributeStack, &a))
        return;
    layer.current = a.layer;
    glBindTexture(GL_TEXTURE_2D, a.layer.boundTexture);
    setCapability(GL_BLEND, a.blend);
    setCapability(GL_DEPTH_TEST, a.depthTest);
    setCapability(GL_CULL_FACE, a.cullFace);
    setCapability(GL_SCISSOR_TEST, a.scissorTest);
    glBlendFuncSeparate(GLenum(a.blendSourceRgb), GLenum(a.blendDestinationRgb), GLenum(a.blendSourceAlpha),
                        GLenum(a.blendDestinationAlpha));
    glDepthFunc(GLenum(a.depthFunction));
    glCullFace(GLenum(a.cullFaceMode));
    glFrontFace(GLenum(a.frontFace));
    glDepthMask(a.depthMask);
    glColorMask(a.colourMask[0], a.colourMask[1], a.colourMask[2], a.colourMask[3]);
    glClearColor(a.clearColour[0], a.clearColour[1], a.clearColour[2], a.clearColour[3]);
    glClearDepthf(a.clearDepth);
    glViewport(a.viewport[0], a.viewport[1], a.viewport[2], a.viewport[3]);
    glScissor(a.scissorBox[0], a.scissorBox[1], a.scissorBox[2], a.scissorBox[3]);
}

void showGlPushClientAttrib(GLbitfield)
{
    ClientAttributes a;
    glGetIntegerv(GL_PACK_ALIGNMENT, &a.packAlignment);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &a.unpackAlignment);
    layer.clientAttributeStack.push_back(a);
}

void showGlPopClientAttrib()
{
    ClientAttributes a;
    if (!popInto(layer.clientAttributeStack, &a))
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, a.packAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, a.unpackAlignment);
}

void showGlTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    Matrix t = identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    applyMatrix(t);
}

void showGlScalef(GLfloat x, GLfloat y, GLfloat z)
{
    Matrix s = identity();
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    applyMatrix(s);
}

void showGlRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f)
        return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * 3.14159265358979323846f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians), k = 1.0f - c;
    Matrix r = identity();
    r.m[0] = x * x * k + c;     r.m[4] = x * y * k - z * s; r.m[8] = x * z * k + y * s;
    r.m[1] = y * x * k + z * s; r.m[5] = y * y * k + c;     r.m[9] = y * z * k - x * s;
    r.m[2] = x * z * k - y * s; r.m[6] = y * z * k + x * s; r.m[10] = z * z * k + c;
    applyMatrix(r);
}

void showGluPerspective(double fovy, double aspect, double zNear, double zFar)
{
    const double f = 1.0 / std::tan(fovy * 3.14159265358979323846 / 360.0);
    Matrix p{};
    p.m[0] = float(f / aspect);
    p.m[5] = float(f);
    p.m[10] = float((zFar + zNear) / (zNear - zFar));
    p.m[11] = -1.0f;
    p.m[14] = float(2.0 * zFar * zNear / (zNear - zFar));
    applyMatrix(p);
}

void showGluOrtho2D(double left, double right, double bottom, double top)
{
    Matrix o = identity();
    o.m[0] = float(2.0 / (right - left));
    o.m[5] = float(2.0 / (top - bottom));
    o.m[10] = -1.0f;
    o.m[12] = float(-(right + left) / (right - left));
    o.m[13] = float(-(top + bottom) / (top - bottom));
    applyMatrix(o);
}

void showGlEnable(GLenum capability)
{
    if (capability == glTexture2d)
        layer.current.texturing = true;
    else if (capability == GL_BLEND || capability == GL_DEPTH_TEST || capability == GL_CULL_FACE)
        glEnable(capability);
    // Lighting, the lights and line smoothing: the show never draws lit, and its lines are
    // widened here.
}

void showGlDisable(GLenum capability)
{
    if (capability == glTexture2d)
        layer.current.texturing = false;
    else if (capability == GL_BLEND || capability == GL_DEPTH_TEST || capability == GL_CULL_FACE)
        glDisable(capability);
}

void showGlShadeModel(GLenum) {}
void showGlLightfv(GLenum, GLenum, const GLfloat*) {}
void showGlLineWidth(GLfloat width) { layer.current.lineWidth = width > 0.0f ? width : 1.0f; }
void showGlClearDepth(double depth) { glClearDepthf(GLfloat(depth)); }

GLuint showGlGenLists(GLsizei count)
{
    if (count <= 0)
        return 0;
    const GLuint first = GLuint(layer.lists.size());
    layer.lists.resize(layer.lists.size() + std::size_t(count));
    return first;
}

void showGlNewList(GLuint list, GLenum mode)
{
    if (list == 0 || list >= layer.lists.size() || mode != glCompile)
        return;
    layer.compiling = list;
    layer.listVertices.clear();
}

void showGlEndList()
{
    if (layer.compiling == 0)
        return;
    DisplayList& list = layer.lists[layer.compiling];
    layer.compiling = 0;
    std::vector<Vertex> vertices;
    if (layer.listMode == glQuads)
        quadsToTriangles(layer.listVertices, &vertices);
    else
        vertices.swap(layer.listVertices);
    list.mode = layer.listMode == glQuads ? GL_TRIANGLES : layer.listMode;
    list.vertexCount = GLsizei(vertices.size());
    if (list.buffer == 0)
        glGenBuffers(1, &list.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, list.buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    layer.listVertices.clear();
}

// The lists hold geometry only: the colour is the one current at the call.
void showGlCallList(GLuint list)
{
    if (list == 0 || list >= layer.lists.size() || layer.lists[list].buffer == 0 || !layer.ready)
        return;
    const DisplayList& l = layer.lists[list];
    useProgram(modelviewProjection(), true);
    glBindBuffer(GL_ARRAY_BUFFER, l.buffer);
    pointAttributes(false);
    glDrawArrays(l.mode, 0, l.vertexCount);
}

void showGlBindTexture(GLenum target, GLuint texture)
{
    layer.current.boundTexture = texture;
    glBindTexture(target, texture);
}

// Returns when the drawing is done. WebGL's finish may return at once (Chromium's does: the GPU
// process draws later), a read of a pixel waits for everything drawn before it.
void showGlFinish()
{
    glFinish();
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

// GL_RGB rows read as WebGL reads them (RGBA) and packed to the pack alignment set (a picture
// whose width is no multiple of 4 has rows of its own length with an alignment of 1).
void showGlReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      void* pixels)
{
    if (format != GL_RGB || type != GL_UNSIGNED_BYTE) {
        glReadPixels(x, y, width, height, format, type, pixels);
        return;
    }
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment < 1)
        alignment = 1;
    // WebGL reads RGBA rows packed to the same alignment: tightly, as RGBA rows are multiples of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<unsigned char> rgba(std::size_t(width) * std::size_t(height) * 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    const std::size_t align = std::size_t(alignment);
    const std::size_t stride = (std::size_t(width) * 3 + align - 1) / align * align;
    auto* out = static_cast<unsigned char*>(pixels);
    for (GLsizei row = 0; row < height; ++row)
        for (GLsizei column = 0; column < width; ++column) {
            const unsigned char* from = &rgba[(std::size_t(row) * width + column) * 4];
            unsigned char* to = out + std::size_t(row) * stride + std::size_t(column) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
}

}  // extern "C"
