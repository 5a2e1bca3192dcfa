// The browser build's GL layer (platform/webgl/gl_layer.cpp) on a stand-in for WebGL that only
// keeps its states and notes what reaches the shader: the attribute stack puts back every state
// the show changes, the matrix queries and loads, and the colour and texturing a draw is given.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/webgl/gl_layer.h"

// The layer's GL 1.1 names (the browser build reaches them through platform/webgl/gl_names.h).
extern "C" {
void showGlBegin(GLenum mode);
void showGlEnd();
void showGlVertex3f(GLfloat x, GLfloat y, GLfloat z);
void showGlColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void showGlEnable(GLenum capability);
void showGlDisable(GLenum capability);
void showGlBindTexture(GLenum target, GLuint texture);
void showGlLineWidth(GLfloat width);
void showGlMatrixMode(GLenum mode);
void showGlLoadIdentity();
void showGlTranslatef(GLfloat x, GLfloat y, GLfloat z);
void showGlLoadMatrixf(const GLfloat* m);
void showGlGetIntegerv(GLenum name, GLint* values);
void showGlGetFloatv(GLenum name, GLfloat* values);
void showGlPushAttrib(GLbitfield mask);
void showGlPopAttrib();
void showGlPushClientAttrib(GLbitfield mask);
void showGlPopClientAttrib();
GLuint showGlGenLists(GLsizei count);
void showGlNewList(GLuint list, GLenum mode);
void showGlEndList();
void showGlCallList(GLuint list);
}

namespace {

constexpr GLenum glQuads = 0x0007, glModelview = 0x1700, glProjection = 0x1701, glTexture = 0x1702;
constexpr GLenum glCompile = 0x1300;
constexpr GLenum glTexture2d = 0x0DE1, glMatrixMode = 0x0BA0, glModelviewMatrix = 0x0BA6,
                 glProjectionMatrix = 0x0BA7, glTextureMatrix = 0x0BA8;
constexpr GLbitfield allAttributes = 0x000FFFFF, allClientAttributes = 0xFFFFFFFF;
constexpr GLint texturedLocation = 2;

// WebGL's states as the stand-in keeps them, and what the last draw was given.
struct WebGl {
    std::set<GLenum> enabled;
    std::map<GLenum, std::vector<GLint>> integers;
    std::map<GLenum, std::vector<GLboolean>> booleans;
    std::map<GLenum, std::vector<GLfloat>> floats;
    GLint textured = -1;       // the "textured" uniform
    GLfloat colour[4] = {};    // the constant colour attribute
    bool operator==(const WebGl& o) const
    {
        return enabled == o.enabled && integers == o.integers && booleans == o.booleans && floats == o.floats;
    }
};
WebGl gl;

void resetWebGl()
{
    gl = WebGl{};
    gl.integers = {{GL_BLEND_SRC_RGB, {GL_ONE}}, {GL_BLEND_DST_RGB, {GL_ZERO}},
                   {GL_BLEND_SRC_ALPHA, {GL_ONE}}, {GL_BLEND_DST_ALPHA, {GL_ZERO}},
                   {GL_DEPTH_FUNC, {GL_LESS}}, {GL_CULL_FACE_MODE, {GL_BACK}}, {GL_FRONT_FACE, {GL_CCW}},
                   {GL_VIEWPORT, {0, 0, 640, 480}}, {GL_SCISSOR_BOX, {0, 0, 640, 480}},
                   {GL_PACK_ALIGNMENT, {4}}, {GL_UNPACK_ALIGNMENT, {4}}, {GL_TEXTURE_BINDING_2D, {0}}};
    gl.booleans = {{GL_DEPTH_WRITEMASK, {GL_TRUE}},
                   {GL_COLOR_WRITEMASK, {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}}};
    gl.floats = {{GL_COLOR_CLEAR_VALUE, {0, 0, 0, 0}}, {GL_DEPTH_CLEAR_VALUE, {1}}};
}

template <typename T>
void copyOut(const std::vector<T>& from, T* to)
{
    std::memcpy(to, from.data(), from.size() * sizeof(T));
}

}  // namespace

// The stand-in's WebGL.
extern "C" {
GLuint glCreateProgram() { return 1; }
GLuint glCreateShader(GLenum) { return 2; }
void glShaderSource(GLuint, GLsizei, const GLchar* const*, const GLint*) {}
void glCompileShader(GLuint) {}
void glAttachShader(GLuint, GLuint) {}
void glBindAttribLocation(GLuint, GLuint, const GLchar*) {}
void glLinkProgram(GLuint) {}
void glGetProgramiv(GLuint, GLenum, GLint* value) { *value = 1; }
GLint glGetUniformLocation(GLuint, const GLchar* name)
{
    return std::strcmp(name, "textured") == 0 ? texturedLocation : 1;
}
void glUseProgram(GLuint) {}
void glUniform1i(GLint location, GLint value)
{
    if (location == texturedLocation)
        gl.textured = value;
}
void glUniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat*) {}
void glGenBuffers(GLsizei count, GLuint* buffers)
{
    for (GLsizei i = 0; i < count; ++i)
        buffers[i] = GLuint(10 + i);
}
void glBindBuffer(GLenum, GLuint) {}
void glBufferData(GLenum, GLsizeiptr, const void*, GLenum) {}
void glEnableVertexAttribArray(GLuint) {}
void glDisableVertexAttribArray(GLuint) {}
void glVertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {}
void glVertexAttrib4f(GLuint, GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    const GLfloat c[4] = {r, g, b, a};
    std::memcpy(gl.colour, c, sizeof c);
}
void glDrawArrays(GLenum, GLint, GLsizei) {}
void glEnable(GLenum capability) { gl.enabled.insert(capability); }
void glDisable(GLenum capability) { gl.enabled.erase(capability); }
GLboolean glIsEnabled(GLenum capability) { return gl.enabled.count(capability) ? GL_TRUE : GL_FALSE; }
void glGetIntegerv(GLenum name, GLint* values) { copyOut(gl.integers.at(name), values); }
void glGetBooleanv(GLenum name, GLboolean* values) { copyOut(gl.booleans.at(name), values); }
void glGetFloatv(GLenum name, GLfloat* values) { copyOut(gl.floats.at(name), values); }
void glBlendFuncSeparate(GLenum sr, GLenum dr, GLenum sa, GLenum da)
{
    gl.integers[GL_BLEND_SRC_RGB] = {GLint(sr)};
    gl.integers[GL_BLEND_DST_RGB] = {GLint(dr)};
    gl.integers[GL_BLEND_SRC_ALPHA] = {GLint(sa)};
    gl.integers[GL_BLEND_DST_ALPHA] = {GLint(da)};
}
void glBlendFunc(GLenum s, GLenum d) { glBlendFuncSeparate(s, d, s, d); }
void glDepthFunc(GLenum f) { gl.integers[GL_DEPTH_FUNC] = {GLint(f)}; }
void glCullFace(GLenum f) { gl.integers[GL_CULL_FACE_MODE] = {GLint(f)}; }
void glFrontFace(GLenum f) { gl.integers[GL_FRONT_FACE] = {GLint(f)}; }
void glDepthMask(GLboolean on) { gl.booleans[GL_DEPTH_WRITEMASK] = {on}; }
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    gl.booleans[GL_COLOR_WRITEMASK] = {r, g, b, a};
}
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    gl.floats[GL_COLOR_CLEAR_VALUE] = {r, g, b, a};
}
void glClearDepthf(GLfloat d) { gl.floats[GL_DEPTH_CLEAR_VALUE] = {d}; }
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { gl.integers[GL_VIEWPORT] = {x, y, w, h}; }
void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) { gl.integers[GL_SCISSOR_BOX] = {x, y, w, h}; }
void glPixelStorei(GLenum name, GLint value) { gl.integers[name] = {value}; }
void glBindTexture(GLenum, GLuint texture) { gl.integers[GL_TEXTURE_BINDING_2D] = {GLint(texture)}; }
void glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) {}
void glFinish() {}
}

namespace {

// A display list of one quad, drawn by drawQuad: it takes the colour current at its call (the
// stand-in's constant colour attribute) and the texturing.
GLuint quadList = 0;

void makeQuadList()
{
    quadList = showGlGenLists(1);
    showGlNewList(quadList, glCompile);
    showGlBegin(glQuads);
    for (int i = 0; i < 4; ++i)
        showGlVertex3f(float(i & 1), float(i >> 1), 0.0f);
    showGlEnd();
    showGlEndList();
}

void drawQuad()
{
    showGlCallList(quadList);
}

}  // namespace

TEST(GlLayer, TheAttributeStackPutsBackEveryStateTheShowChanges)
{
    resetWebGl();
    ASSERT_TRUE(glLayerStart(640, 480));
    makeQuadList();
    showGlEnable(GL_BLEND);
    showGlEnable(glTexture2d);
    showGlBindTexture(GL_TEXTURE_2D, 7);
    showGlColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    showGlMatrixMode(glModelview);
    const WebGl before = gl;

    showGlPushAttrib(allAttributes);
    showGlPushClientAttrib(allClientAttributes);
    showGlDisable(GL_BLEND);
    showGlEnable(GL_DEPTH_TEST);
    showGlEnable(GL_CULL_FACE);
    showGlEnable(GL_SCISSOR_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_FRONT);
    glFrontFace(GL_CW);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    glClearDepthf(0.5f);
    glViewport(1, 2, 3, 4);
    glScissor(5, 6, 7, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    showGlBindTexture(GL_TEXTURE_2D, 0);
    showGlDisable(glTexture2d);
    showGlColor4f(1.0f, 0.0f, 0.0f, 0.5f);
    showGlLineWidth(4.0f);
    showGlMatrixMode(glProjection);
    drawQuad();
    EXPECT_EQ(gl.textured, 0);
    EXPECT_EQ(gl.colour[0], 1.0f);
    showGlPopClientAttrib();
    showGlPopAttrib();

    EXPECT_TRUE(gl == before) << "a WebGL state was not put back";
    GLint mode = 0;
    showGlGetIntegerv(glMatrixMode, &mode);
    EXPECT_EQ(mode, GLint(glModelview));
    drawQuad();
    EXPECT_EQ(gl.textured, 1) << "texturing and the bound texture are back";
    EXPECT_EQ(gl.colour[0], 0.25f);
    EXPECT_EQ(gl.colour[2], 0.75f);
    showGlPushAttrib(allAttributes);
    showGlPopAttrib();
    showGlPopAttrib();  // one pop too many does nothing
    EXPECT_TRUE(gl == before);
}

TEST(GlLayer, MatricesAreReadAndLoadedPerMode)
{
    resetWebGl();
    ASSERT_TRUE(glLayerStart(640, 480));
    for (GLenum mode : {glModelview, glProjection, glTexture}) {
        showGlMatrixMode(mode);
        showGlLoadIdentity();
    }
    showGlMatrixMode(glProjection);
    showGlTranslatef(1.0f, 2.0f, 3.0f);
    GLfloat m[16];
    showGlGetFloatv(glProjectionMatrix, m);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);

    // A matrix loaded in texture mode is the texture matrix's, not the modelview's.
    GLfloat loaded[16] = {};
    loaded[0] = loaded[5] = loaded[10] = loaded[15] = 2.0f;
    showGlMatrixMode(glTexture);
    showGlLoadMatrixf(loaded);
    showGlGetFloatv(glTextureMatrix, m);
    EXPECT_EQ(std::memcmp(m, loaded, sizeof m), 0);
    showGlGetFloatv(glModelviewMatrix, m);
    EXPECT_EQ(m[0], 1.0f) << "the modelview is untouched";

    // Other queries are WebGL's.
    GLfloat clear[4] = {-1, -1, -1, -1};
    showGlGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[3], 0.0f);
}
