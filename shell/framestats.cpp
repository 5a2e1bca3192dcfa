// Frame statistics of the running show, kept when the viewer asks for them (show --stats): per
// scene the frames drawn, the mean frame rate and the worst frame time, printed on stderr once
// the show has ended. A frame's time runs from the end of the previous swap (or the end of the
// scene's set-up) to the end of its own swap, so it holds the pump, the steps, the drawing and
// the present, but not the wait of a frame held for its row (loop/frametiming.h). Beside them
// the processor time of the show's thread per frame: on a shared machine the frame rate follows
// the load, the processor time much less. It leaves out the music's thread, and the software
// renderer's own threads unless it is told to draw on the calling thread (LP_NUM_THREADS=0 for
// the usual one). Last, the time of each scene's first
// frame, and what its first frame cost when it was drawn off screen at start-up, first and
// again, and once more while the picture waited for the scene (scenes/warmup.h): what a first
// frame pays only once shows as the difference.

#include <chrono>
#include <cstdio>

#include "loop/frameloop.h"
#include "music/output_report.h"
#include "platform/platform.h"
#include "shell/framestats.h"

bool frameStatsWanted = false;

namespace {

using StatsClock = std::chrono::steady_clock;

struct SceneFrames {
    long frames = 0;
    double seconds = 0.0;       // sum of the frame times
    double worstSeconds = 0.0;
    double firstSeconds = 0.0;  // the scene's first frame
    double processorSeconds = 0.0;
};

// The chain has five scenes; a test that runs more scenes than this only loses the extra rows.
const int maxStatsScenes = 16;
SceneFrames sceneFrames[maxStatsScenes];
int statsSceneCount = 0;
StatsClock::time_point lastFrameEnd;
double lastProcessorSeconds = 0.0;

}  // namespace

void beginSceneStats()
{
    if (!frameStatsWanted)
        return;
    if (statsSceneCount < maxStatsScenes)
        sceneFrames[statsSceneCount] = SceneFrames{};
    ++statsSceneCount;
    lastFrameEnd = StatsClock::now();
    lastProcessorSeconds = threadProcessorSeconds();
}

void noteStatsFrame()
{
    if (!frameStatsWanted || statsSceneCount == 0 || statsSceneCount > maxStatsScenes)
        return;
    const StatsClock::time_point now = StatsClock::now();
    const double seconds = std::chrono::duration<double>(now - lastFrameEnd).count() - frameLoop.lookAhead.heldSeconds();
    lastFrameEnd = now;
    const double processor = threadProcessorSeconds();
    SceneFrames& scene = sceneFrames[statsSceneCount - 1];
    scene.processorSeconds += processor - lastProcessorSeconds;
    lastProcessorSeconds = processor;
    if (scene.frames == 0)
        scene.firstSeconds = seconds;
    scene.frames += 1;
    scene.seconds += seconds;
    if (seconds > scene.worstSeconds)
        scene.worstSeconds = seconds;
}

void printFrameStats()
{
    if (!frameStatsWanted)
        return;
    const MusicOutputReport output = musicOutputReport();
    std::fprintf(stderr, "show: sound through %s (buffers of %u frames), latency %.0f ms (%s)\n",
                 output.driver, output.bufferFrames, output.latencySeconds * 1000.0, output.basis);
    if (const double delay = presentationDelaySeconds(); delay > 0.0)
        std::fprintf(stderr, "show: a picture is seen %.0f ms after its swap returns\n", delay * 1000.0);
    std::fprintf(stderr, "show: frame statistics\n");
    std::fprintf(stderr, "%-6s %8s %9s %15s %14s %15s %18s %20s\n", "scene", "frames", "mean fps",
                 "worst frame ms", "cpu ms/frame", "first frame ms", "warm-up draws ms",
                 "before entry ms");
    const int count = statsSceneCount < maxStatsScenes ? statsSceneCount : maxStatsScenes;
    for (int s = 0; s < count; ++s) {
        const SceneFrames& scene = sceneFrames[s];
        const double fps = scene.seconds > 0.0 ? double(scene.frames) / scene.seconds : 0.0;
        const double processorMs =
            scene.frames > 0 ? scene.processorSeconds * 1000.0 / double(scene.frames) : 0.0;
        // The warm-up's draws of the scene's first frame (scenes/warmup.h), kept by the frame loop.
        const FrameLoop::WarmUpDraws& warm = frameLoop.warmUpAtStart[s];
        const FrameLoop::WarmUpDraws& before = frameLoop.warmUpBeforeEntry[s];
        char warmText[32] = "-";
        if (warm.first > 0.0)
            std::snprintf(warmText, sizeof warmText, "%.1f, %.1f", warm.first * 1000.0, warm.again * 1000.0);
        char beforeText[32] = "-";
        if (before.first > 0.0)
            std::snprintf(beforeText, sizeof beforeText, "%.1f, %.1f", before.first * 1000.0,
                          before.again * 1000.0);
        std::fprintf(stderr, "%-6d %8ld %9.1f %15.1f %14.2f %15.1f %18s %20s\n", s + 1, scene.frames, fps,
                     scene.worstSeconds * 1000.0, processorMs, scene.firstSeconds * 1000.0, warmText,
                     beforeText);
    }
}
