// Frame time of the ball at several triangle counts, to choose the resolution meshgen writes.
// The heaviest frame of the show calls the ball list 401 times; this draws 401 textured balls at
// scales of 0.1 to 0.3 and depths of 3 to 10, blended additively, on the headless software
// renderer at 640×480. Each ball goes through the show's own path: meshgen's design, encoded as
// a .3ds file, read by loadModel and compiled by loadModelsAndLists. Every figure is printed
// next to an empty frame (clear and finish) measured in the same rounds, and next to the same
// calls with every ball shrunk to a dot, which leaves the per-call and per-vertex work without
// the pixel filling.
//
// bench_ball [ROUNDS]   (default 5; each round measures every count for FRAMES frames)
#include <GL/gl.h>
#include <GL/glu.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/modelreader.h"
#include "platform/headless.h"
#include "render/render.h"
#include "tools/meshgen/meshdesign.h"

using namespace meshdesign;

namespace {

const int ballCalls = 401;
const int framesPerMeasure = 8;

struct Resolution {
    int slices, stacks;
};
const Resolution resolutions[] = {{8, 6},   {12, 8},  {16, 12}, {20, 14},
                                  {24, 16}, {32, 24}, {48, 32}, {64, 48}};

struct Placement {
    float x, y, z, scale, angle;
};

std::vector<Placement> placements()
{
    // A fixed linear congruential sequence, so that every run draws the same picture.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    std::vector<Placement> out;
    for (int i = 0; i < ballCalls; i++) {
        const float z = -3.0f - 7.0f * next();
        const float reach = -z * 0.4f;  // stay roughly inside the 45° view
        out.push_back({(next() * 2 - 1) * reach * 4 / 3, (next() * 2 - 1) * reach, z,
                       0.1f + 0.2f * next(), 360.0f * next()});
    }
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "bench_ball: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

// Compiles the ball of this resolution the way the show does and returns its list.
unsigned compileBall(const Resolution& resolution)
{
    writeFile(palloPath, encode3ds(makeBall(resolution.slices, resolution.stacks)));
    freeModel(&pallo);
    freeModel(&tikkut);
    freeModel(&cuuba);
    loadModelsAndLists();
    return ballList;
}

void drawFrame(unsigned list, const std::vector<Placement>& balls)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (list != 0) {
        glColor4f(1, 1, 1, 0.5f);
        for (const Placement& p : balls) {
            glLoadIdentity();
            glTranslatef(p.x, p.y, p.z);
            glRotatef(p.angle, 1, 1, 1);
            glScalef(p.scale, p.scale, p.scale);
            glCallList(list);
        }
    }
    glFinish();
}

double processCpuMs()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall-clock and CPU milliseconds of one frame (the CPU time counts the renderer's threads too,
// so it is steadier than the wall clock when the machine is busy with other work).
struct FrameTime {
    double wallMs, cpuMs;
};

FrameTime measure(unsigned list, const std::vector<Placement>& balls)
{
    drawFrame(list, balls);  // warm-up
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < framesPerMeasure; i++)
        drawFrame(list, balls);
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return {spent.count() / framesPerMeasure, (processCpuMs() - cpuStart) / framesPerMeasure};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!headlessMakeGlContext(640, 480)) {
        std::fprintf(stderr, "bench_ball: no headless GL context\n");
        return 1;
    }
    initGlState();
    setPerspective(45);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);

    // A 256×256 RGB texture with some detail, as the ball textures have.
    std::vector<unsigned char> texels(256 * 256 * 3);
    for (std::size_t i = 0; i < texels.size(); i++)
        texels[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    unsigned texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());

    // The show's loader reads data3d/*.3ds relative to the working directory.
    char pattern[] = "/tmp/bench-ball-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
        std::fprintf(stderr, "bench_ball: no temporary directory\n");
        return 1;
    }
    std::filesystem::create_directory("data3d");
    writeFile(tikkutPath, encode3ds(makeRays(tikkutSpikes)));
    writeFile(cuubaPath, encode3ds(makeCube()));

    const std::vector<Placement> balls = placements();
    const std::size_t count = std::size(resolutions);
    std::vector<unsigned> lists(count);
    for (std::size_t i = 0; i < count; i++)
        lists[i] = compileBall(resolutions[i]);

    // Rounds interleave the empty frame with every resolution, so that load from elsewhere on
    // the machine falls on all of them alike.
    std::vector<Placement> dots = balls;
    for (Placement& p : dots)
        p.scale = 0.001f;

    std::vector<std::vector<double>> wall(count), cpu(count), dotCpu(count);
    std::vector<double> emptyWall, emptyCpu;
    for (int round = 0; round < rounds; round++) {
        const FrameTime empty = measure(0, balls);
        emptyWall.push_back(empty.wallMs);
        emptyCpu.push_back(empty.cpuMs);
        for (std::size_t i = 0; i < count; i++) {
            const FrameTime t = measure(lists[i], balls);
            wall[i].push_back(t.wallMs);
            cpu[i].push_back(t.cpuMs);
            dotCpu[i].push_back(measure(lists[i], dots).cpuMs);
        }
    }

    std::printf("\n401 textured, additively blended balls, 640x480, headless software GL\n"
                "median of %d rounds of %d frames; empty frame = clear + finish\n\n",
                rounds, framesPerMeasure);
    std::printf("%6s %6s %9s | %9s %9s | %9s %9s %9s\n", "slices", "stacks", "triangles",
                "wall ms", "empty", "cpu ms", "empty", "dots");
    for (std::size_t i = 0; i < count; i++) {
        std::printf("%6d %6d %9d | %9.2f %9.2f | %9.2f %9.2f %9.2f%s\n", resolutions[i].slices,
                    resolutions[i].stacks,
                    ballTriangleCount(resolutions[i].slices, resolutions[i].stacks),
                    median(wall[i]), median(emptyWall), median(cpu[i]), median(emptyCpu),
                    median(dotCpu[i]),
                    resolutions[i].slices == palloSlices && resolutions[i].stacks == palloStacks
                        ? "  <- meshgen's pallo"
                        : "");
    }

    std::filesystem::remove_all(pattern);
    return 0;
}
