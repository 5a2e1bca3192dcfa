// Frame statistics of the running show, kept when the viewer asks for them (show --stats): per
// scene the frames drawn, the mean frame rate and the worst frame time, printed on stderr once
// the show has ended. A frame's time runs from the end of the previous swap (or the end of the
// scene's set-up) to the end of its own swap, so it holds the pump, the steps, the drawing and
// the present.
#include <chrono>
#include <cstdio>

#include "shell/shell.h"

bool frameStatsWanted = false;

namespace {

using StatsClock = std::chrono::steady_clock;

struct SceneFrames {
    long frames = 0;
    double seconds = 0.0;       // sum of the frame times
    double worstSeconds = 0.0;
};

// The chain has five scenes; a test that runs more scenes than this only loses the extra rows.
const int maxStatsScenes = 16;
SceneFrames sceneFrames[maxStatsScenes];
int statsSceneCount = 0;
StatsClock::time_point lastFrameEnd;

}  // namespace

void beginSceneStats()
{
    if (!frameStatsWanted)
        return;
    if (statsSceneCount < maxStatsScenes)
        sceneFrames[statsSceneCount] = SceneFrames{};
    ++statsSceneCount;
    lastFrameEnd = StatsClock::now();
}

void noteFrameShown()
{
    if (!frameStatsWanted || statsSceneCount == 0 || statsSceneCount > maxStatsScenes)
        return;
    const StatsClock::time_point now = StatsClock::now();
    const double seconds = std::chrono::duration<double>(now - lastFrameEnd).count();
    lastFrameEnd = now;
    SceneFrames& scene = sceneFrames[statsSceneCount - 1];
    scene.frames += 1;
    scene.seconds += seconds;
    if (seconds > scene.worstSeconds)
        scene.worstSeconds = seconds;
}

void printFrameStats()
{
    if (!frameStatsWanted)
        return;
    std::fprintf(stderr, "show: frame statistics\n");
    std::fprintf(stderr, "%-6s %8s %9s %15s\n", "scene", "frames", "mean fps", "worst frame ms");
    const int count = statsSceneCount < maxStatsScenes ? statsSceneCount : maxStatsScenes;
    for (int s = 0; s < count; ++s) {
        const SceneFrames& scene = sceneFrames[s];
        const double fps = scene.seconds > 0.0 ? double(scene.frames) / scene.seconds : 0.0;
        std::fprintf(stderr, "%-6d %8ld %9.1f %15.1f\n", s + 1, scene.frames, fps,
                     scene.worstSeconds * 1000.0);
    }
}
