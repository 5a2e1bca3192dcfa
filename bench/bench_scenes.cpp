// Frame times of the scenes at 640×480 on the software renderer (the headless OSMesa context),
// next to the time of an empty frame (clear and finish) measured in the same run.
//
// Each table row names a scene, the functions that set up, step and draw it, the order its
// course starts at and the music position to measure. The state is first brought to that
// position by playing the scene's course at 120 steps a row (a row of a module at speed 6,
// 125 BPM), so that fades, overlays and particles are where the show has them; then each
// measured frame runs 16 update steps (one 60 fps frame) and the drawing, and waits for the
// renderer with glFinish. The headless buffer swap (a copy of the picture) is not included.
//
// Assets: the built korvi.ac and data3d/ are used when they exist (the data folder is the first
// argument, or SHOW_DATA_DIR); whatever is missing is replaced by stand-ins of the same size: flat
// noise textures, a ball of ballTriangles triangles, a ray mesh of rayMeshVertices vertices and a
// twelve-triangle cube.
//
// Usage: bench_scenes [data-dir [frames]]
#include <GL/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/texturetable.h"
#include "loop/frameloop.h"
#include "platform/headless.h"
#include "render/render.h"
#include "scenes/scene1.h"
#include "scenes/scene2.h"
#include "scenes/scene3.h"
#include "scenes/scene4.h"
#include "scenes/scene5.h"
#include "scenes/scenes.h"

namespace {

const int stepsPerRow = 120;
const int stepsPerFrame = 16;
const int rowsPerOrder = 64;

// --- The scenes measured -------------------------------------------------------------------------
struct BenchScene {
    const char* name;
    void (*setUp)();
    void (*update)(std::uint32_t order, std::uint32_t row);
    void (*draw)(std::uint32_t order);
    std::uint32_t firstOrder;  // where the scene's course starts
    std::uint32_t order, row;  // the moment measured
};

// Binds a scene's set-up, update and drawing to one state of its own, so that a table row is
// all a scene needs. The drawing may or may not take the order.
template <typename Function>
struct StateOf;
template <typename State>
struct StateOf<void (*)(State&)> {
    using Type = State;
};

template <typename State>
void callDraw(void (*draw)(const State&), const State& state, std::uint32_t)
{
    draw(state);
}

template <typename State>
void callDraw(void (*draw)(const State&, std::uint32_t), const State& state, std::uint32_t order)
{
    draw(state, order);
}

// A scene's frame effects (the numbers its frame draws), run before each measured drawing.
template <typename State>
void runFrameEffects(State&)
{
}

void runFrameEffects(Scene2State& state)
{
    scene2FrameEffects(state);
}

template <auto setUp, auto update, auto draw>
struct SceneBinding {
    using State = typename StateOf<decltype(setUp)>::Type;
    static State state;
    static void runSetUp() { setUp(state); }
    static void runUpdate(std::uint32_t order, std::uint32_t row) { update(state, order, row); }
    static void runDraw(std::uint32_t order)
    {
        runFrameEffects(state);
        callDraw(draw, state, order);
    }
};

template <auto setUp, auto update, auto draw>
typename SceneBinding<setUp, update, draw>::State SceneBinding<setUp, update, draw>::state;

template <auto setUp, auto update, auto draw>
BenchScene benchRow(const char* name, std::uint32_t firstOrder, std::uint32_t order,
                    std::uint32_t row)
{
    using Binding = SceneBinding<setUp, update, draw>;
    return {name, Binding::runSetUp, Binding::runUpdate, Binding::runDraw, firstOrder, order, row};
}

// One row per measured moment: name, scene functions, first order of the scene, order, row.
const BenchScene benchScenes[] = {
    benchRow<scene1SetUp, scene1Update, scene1Draw>("scene1 dravek together", 0, 0, 40),
    benchRow<scene1SetUp, scene1Update, scene1Draw>("scene1 gruvo in, dravek out", 0, 1, 10),
    benchRow<scene1SetUp, scene1Update, scene1Draw>("scene1 korviac pulse, gruvo out", 0, 2, 10),
    benchRow<scene1SetUp, scene1Update, scene1Draw>("scene1 mirt fan, korviac out", 0, 3, 10),
    benchRow<scene2SetUp, scene2Update, scene2Draw>("scene2 order 4, text01", 4, 4, 20),
    benchRow<scene2SetUp, scene2Update, scene2Draw>("scene2 order 5, text03", 4, 5, 30),
    benchRow<scene3SetUp, scene3Update, scene3Draw>("scene3 lattice, full fade", 6, 6, 30),
    benchRow<scene4SetUp, scene4Update, scene4Draw>("scene4 greets together", 7, 7, 30),
    benchRow<scene4SetUp, scene4Update, scene4Draw>("scene4 greets spreading", 7, 7, 55),
    benchRow<scene5SetUp, scene5Update, scene5Draw>("scene5 code and tsavel", 8, 8, 20),
    benchRow<scene5SetUp, scene5Update, scene5Draw>("scene5 music and hundo", 8, 8, 55),
    benchRow<scene5SetUp, scene5Update, scene5Draw>("scene5 order 9, fading out", 8, 9, 30),
};

// --- Stand-in assets ---------------------------------------------------------------------------
const int ballSlices = 32;
const int ballStacks = 16;
const int ballTriangles = 2 * ballSlices * (ballStacks - 1);
const int rayMeshVertices = 400;

void makeStandInTextures()
{
    GLuint names[textureCount];
    glGenTextures(textureCount, names);
    std::uint32_t noise = 12345;
    for (int i = 0; i < textureCount; ++i) {
        const TextureRow& size = textureTable[i];
        *size.name = names[i];
        std::vector<unsigned char> pixels(std::size_t(size.width) * size.height * 3);
        for (unsigned char& byte : pixels) {
            noise = noise * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>(noise >> 24);
        }
        glBindTexture(GL_TEXTURE_2D, names[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size.width, size.height, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, pixels.data());
    }
}

// A unit sphere of latitude bands: point (slice, stack) with stack 0 at the north pole.
void spherePoint(int slice, int stack, float radius)
{
    const double pi = 3.14159265358979323846;
    const double theta = pi * stack / ballStacks;
    const double phi = 2.0 * pi * slice / ballSlices;
    glTexCoord2f(float(slice) / ballSlices, float(stack) / ballStacks);
    glVertex3f(float(radius * std::sin(theta) * std::cos(phi)), float(radius * std::cos(theta)),
               float(radius * std::sin(theta) * std::sin(phi)));
}

unsigned makeStandInBall()
{
    const unsigned list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
        for (int stack = 0; stack < ballStacks; ++stack) {
            for (int slice = 0; slice < ballSlices; ++slice) {
                // Two triangles per cell; the cells at the poles need one, as one edge is a
                // single point.
                if (stack > 0) {
                    spherePoint(slice, stack, 1.0f);
                    spherePoint(slice + 1, stack, 1.0f);
                    spherePoint(slice + 1, stack + 1, 1.0f);
                }
                if (stack < ballStacks - 1) {
                    spherePoint(slice, stack, 1.0f);
                    spherePoint(slice + 1, stack + 1, 1.0f);
                    spherePoint(slice, stack + 1, 1.0f);
                }
            }
        }
    glEnd();
    glEndList();
    return list;
}

unsigned makeStandInCube()
{
    static const float corners[8][3] = {
        {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
    };
    static const int faces[12][3] = {
        {0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
        {3, 6, 2}, {3, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3},
    };
    const unsigned list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
        for (const auto& face : faces) {
            for (int corner : face) {
                glTexCoord2f(corners[corner][0] * 0.5f + 0.5f, corners[corner][1] * 0.5f + 0.5f);
                glVertex3fv(corners[corner]);
            }
        }
    glEnd();
    glEndList();
    return list;
}

// Ray tips spread over a sphere of radius 1.5 (a golden-angle spiral).
void makeStandInRayMesh()
{
    static std::vector<ModelVertex> vertices(rayMeshVertices);
    for (int i = 0; i < rayMeshVertices; ++i) {
        const double y = 1.0 - 2.0 * (i + 0.5) / rayMeshVertices;
        const double r = std::sqrt(1.0 - y * y);
        const double angle = 2.39996322972865332 * i;
        vertices[i] = {0.0f, 0.0f, float(1.5 * r * std::cos(angle)), float(1.5 * y),
                       float(1.5 * r * std::sin(angle))};
    }
    tikkut.vertexCount = rayMeshVertices;
    tikkut.vertices = vertices.data();
}

bool fileExists(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

// Loads what the data folder has and stands in for the rest; prints what was used.
void prepareAssets(const std::string& dataDir)
{
    const bool haveArchive = fileExists(dataDir + "/korvi.ac");
    const bool haveMeshes = fileExists(dataDir + "/" + palloPath);
    if ((haveArchive || haveMeshes) && chdir(dataDir.c_str()) != 0) {
        std::printf("cannot enter %s; using stand-ins\n", dataDir.c_str());
        makeStandInTextures();
    } else {
        if (haveArchive)
            loadTextures();
        else
            makeStandInTextures();
        if (haveMeshes)
            loadModelsAndLists();
    }
    std::printf("textures: %s\n", haveArchive ? "korvi.ac" : "stand-in noise");
    if (pallo.faceCount == 0) {
        ballList = makeStandInBall();
        std::printf("ball: stand-in sphere, %d triangles\n", ballTriangles);
    } else {
        std::printf("ball: pallo, %u triangles\n", pallo.faceCount);
    }
    if (tikkut.vertexCount == 0) {
        makeStandInRayMesh();
        std::printf("rays: stand-in, %d vertices (%d rays a call)\n", rayMeshVertices,
                    (rayMeshVertices + 9) / 10);
    } else {
        std::printf("rays: tikkut, %u vertices (%u rays a call)\n", tikkut.vertexCount,
                    (tikkut.vertexCount + 9) / 10);
    }
    if (cuuba.faceCount == 0) {
        cubeList = makeStandInCube();
        std::printf("cube: stand-in, 12 triangles\n");
    } else {
        std::printf("cube: cuuba, %u triangles\n", cuuba.faceCount);
    }
}

// --- Measuring -----------------------------------------------------------------------------------
using Clock = std::chrono::steady_clock;

// Wall time, and the processor time of the whole process (the renderer's threads included),
// per frame. On a busy machine the wall time grows while the processor time stays.
struct FrameTime {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

template <typename Frame>
FrameTime timeFrames(int frames, Frame frame)
{
    const Clock::time_point start = Clock::now();
    const double cpuStart = processCpuMs();
    for (int i = 0; i < frames; ++i) {
        frame();
        glFinish();
    }
    FrameTime time;
    time.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    time.cpuMs = (processCpuMs() - cpuStart) / frames;
    return time;
}

FrameTime emptyFrame(int frames)
{
    return timeFrames(frames, [] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
}

// Plays the scene's course from the start of its first order up to the measured position.
void playCourseTo(const BenchScene& scene)
{
    for (std::uint32_t order = scene.firstOrder; order <= scene.order; ++order) {
        const std::uint32_t rows = order == scene.order ? scene.row : rowsPerOrder;
        for (std::uint32_t row = 0; row < rows; ++row)
            for (int step = 0; step < stepsPerRow; ++step)
                scene.update(order, row);
    }
}

FrameTime sceneFrame(const BenchScene& scene, int frames)
{
    // Each row starts from the same generator state, whatever ran before it.
    showRandomState = 1;
    scene.setUp();
    playCourseTo(scene);
    frameLoop.position.order = scene.order;
    frameLoop.position.row = scene.row;
    // One frame unmeasured: the first use of a texture or list costs extra.
    scene.draw(scene.order);
    glFinish();

    return timeFrames(frames, [&scene] {
        for (int step = 0; step < stepsPerFrame; ++step)
            scene.update(scene.order, scene.row);
        scene.draw(scene.order);
    });
}

void printLoad(const char* when)
{
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f on %ld processors\n", when, load[0], load[1],
                    load[2], sysconf(_SC_NPROCESSORS_ONLN));
}

void printRow(const char* name, const FrameTime& time, const FrameTime& empty)
{
    std::printf("%-34s %9.2f %8.1f %9.2f %9.1f\n", name, time.wallMs, 1000.0 / time.wallMs,
                time.cpuMs, time.wallMs / empty.wallMs);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dataDir = argc > 1 ? argv[1] : SHOW_DATA_DIR;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    displayWidth = 640;
    displayHeight = 480;
    if (!headlessMakeGlContext(displayWidth, displayHeight)) {
        std::printf("no OSMesa context\n");
        return 1;
    }
    initGlState();
    std::printf("renderer: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    prepareAssets(dataDir);
    printLoad("before");

    std::printf("\n%d frames each, 640x480; ms per frame\n", frames);
    std::printf("%-34s %9s %8s %9s %9s\n", "frame", "wall ms", "fps", "cpu ms", "x empty");
    const FrameTime empty = emptyFrame(frames);
    printRow("empty (clear + finish)", empty, empty);
    bool allFast = true;
    for (const BenchScene& scene : benchScenes) {
        // The scenes set the enables they need; start each from the show's fixed state.
        initGlState();
        const FrameTime time = sceneFrame(scene, frames);
        allFast = allFast && time.wallMs <= 1000.0 / 60.0;
        printRow(scene.name, time, empty);
    }
    printRow("empty again", emptyFrame(frames), empty);
    printLoad("after");
    std::printf("\nevery scene at 60 fps or better (wall time): %s\n", allFast ? "yes" : "no");
    return 0;
}
