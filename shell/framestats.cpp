// Frame statistics of the running show, kept when the viewer asks for them (show --stats): per
// scene the frames drawn, the mean frame rate and the worst frame time, printed on stderr once
// the show has ended. A frame's time runs from the end of the previous swap (or the end of the
// scene's set-up) to the end of its own swap, so it holds the pump, the steps, the drawing and
// the present, but not the wait of a frame held for its row (loop/frametiming.h). The mean
// frame rate and the worst frame are those of the frames a viewer sees come one after another:
// a frame swapped after a black picture is left out of both, as its time may hold a black wait
// in which nothing was swapped (the picture stays black, the loop steps the scene
// millisecond by millisecond); such frames are counted apart. Beside them
// the processor time of the show's thread per frame: on a shared machine the frame rate follows
// the load, the processor time much less. It leaves out the music's thread, and the software
// renderer's own threads unless it is told to draw on the calling thread (LP_NUM_THREADS=0 for
// the usual one). Last, the time of each scene's first
// frame, and what its first frame cost when it was drawn off screen at start-up, first and
// again, and once more while the picture waited for the scene (scenes/warmup.h): what a first
// frame pays only once shows as the difference.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "loop/frameloop.h"
#include "music/output_report.h"
#include "platform/platform.h"
#include "shell/framestats.h"
#include "shell/sharpsize.h"
#include "shell/shell.h"
#include "shell/startup.h"

bool frameStatsWanted = false;
bool sceneFrameTimesWanted = false;

namespace {

using StatsClock = std::chrono::steady_clock;

struct SceneFrames {
    long frames = 0;            // every frame swapped
    long afterBlack = 0;        // of them, frames swapped just after a black picture
    double seconds = 0.0;       // sum of the frame times of the others
    double busySeconds = 0.0;   // the same without their swaps
    double worstSeconds = 0.0;  // the worst of the others
    double firstSeconds = 0.0;  // the scene's first frame
    double processorSeconds = 0.0;
};

// The chain has five scenes; a test that runs more scenes than this only loses the extra rows.
const int maxStatsScenes = 16;
SceneFrames sceneFrames[maxStatsScenes];
int statsSceneCount = 0;
StatsClock::time_point lastFrameEnd;
double lastProcessorSeconds = 0.0;
// The frame swapped last left the picture black.
bool blackShown = false;
// The time of every frame counted in a mean frame rate, in the order shown, and where each
// scene's begin.
std::vector<double> countedSeconds;
// The same frames' times without their swaps.
std::vector<double> countedBusySeconds;
std::size_t sceneFirstCounted[maxStatsScenes] = {};
// The whole show's worst stretch is over this many seconds of frames.
constexpr double stretchSeconds = 4.0;
// The size each scene was drawn at (show --sharp) and why; width 0: none noted.
struct SceneSize {
    PictureSize size;
    std::string why;
};
SceneSize sceneSizes[maxStatsScenes];

bool recording()
{
    return frameStatsWanted || sceneFrameTimesWanted;
}

// The lowest frame rate over `window` seconds of consecutive counted frames from `first` to
// `last` (all of them when they span less); 0 without frames.
double worstStretchFps(const std::vector<double>& times, std::size_t first, std::size_t last,
                       double window)
{
    double worst = 0.0;
    bool found = false;
    double sum = 0.0;
    std::size_t begin = first;
    for (std::size_t end = first; end < last; ++end) {
        sum += times[end];
        while (begin < end && sum - times[begin] >= window) {
            sum -= times[begin];
            ++begin;
        }
        if (sum >= window) {
            const double fps = double(end + 1 - begin) / sum;
            if (!found || fps < worst)
                worst = fps;
            found = true;
        }
    }
    if (!found && sum > 0.0)
        worst = double(last - first) / sum;
    return worst;
}

}  // namespace

void beginSceneStats()
{
    noteSceneBegun();
    if (!recording())
        return;
    if (statsSceneCount < maxStatsScenes) {
        sceneFrames[statsSceneCount] = SceneFrames{};
        sceneFirstCounted[statsSceneCount] = countedSeconds.size();
    }
    ++statsSceneCount;
    lastFrameEnd = StatsClock::now();
    lastProcessorSeconds = threadProcessorSeconds();
    // The scene's first frame follows its set-up, not a wait of its own.
    blackShown = false;
}

namespace {

void noteFrameFigures()
{
    if (!recording() || statsSceneCount == 0 || statsSceneCount > maxStatsScenes)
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
    const bool afterBlack = blackShown;
    blackShown = frameIsBlank();
    if (afterBlack) {
        scene.afterBlack += 1;
        return;
    }
    scene.seconds += seconds;
    countedSeconds.push_back(seconds);
    const double busy = std::max(0.0, seconds - frameLoop.lookAhead.lastSwapSeconds());
    scene.busySeconds += busy;
    countedBusySeconds.push_back(busy);
    if (seconds > scene.worstSeconds)
        scene.worstSeconds = seconds;
}

}  // namespace

void noteStatsFrame()
{
    noteFrameFigures();
    // What it does is counted in the next frame's time.
    noteFrameSwapped();
}

bool sceneFrameTimes(int scene, double* meanSeconds, double* worstStretchSeconds)
{
    if (scene < 0 || scene >= statsSceneCount || scene >= maxStatsScenes)
        return false;
    const SceneFrames& frames = sceneFrames[scene];
    const long timed = frames.frames - frames.afterBlack;
    if (timed <= 0 || !(frames.seconds > 0.0))
        return false;
    const bool busyOnly = finishesDrawingBeforeSwap();
    const double seconds = busyOnly ? frames.busySeconds : frames.seconds;
    if (!(seconds > 0.0))
        return false;
    *meanSeconds = seconds / double(timed);
    const std::size_t last = scene + 1 < statsSceneCount ? sceneFirstCounted[scene + 1] : countedSeconds.size();
    const double worstFps = worstStretchFps(busyOnly ? countedBusySeconds : countedSeconds,
                                            sceneFirstCounted[scene], last, stretchSeconds);
    *worstStretchSeconds = worstFps > 0.0 ? 1.0 / worstFps : *meanSeconds;
    return true;
}

void noteSceneSize(int scene, PictureSize size, const std::string& why)
{
    if (scene >= 0 && scene < maxStatsScenes)
        sceneSizes[scene] = SceneSize{size, why};
}

void printFrameStats()
{
    if (!frameStatsWanted)
        return;
    const MusicOutputReport output = musicOutputReport();
    std::fprintf(stderr, "show: sound through %s (buffers of %u frames), latency %.0f ms (%s)\n",
                 output.driver, output.bufferFrames, output.latencySeconds * 1000.0, output.basis);
    if (output.modelSeconds > 0.0 || output.serverBufferSeconds + output.serverSinkSeconds > 0.0)
        std::fprintf(stderr, "show: the driver's model %.0f ms; the sound server: %s (stream buffer %.0f ms, sink %.0f ms)\n",
                     output.modelSeconds * 1000.0, output.server, output.serverBufferSeconds * 1000.0,
                     output.serverSinkSeconds * 1000.0);
    if (const double delay = presentationDelaySeconds(); delay > 0.0)
        std::fprintf(stderr, "show: a picture is seen %.0f ms after its swap returns\n", delay * 1000.0);
    printStartUpSteps();
    std::fprintf(stderr, "show: frame statistics\n");
    std::fprintf(stderr, "%-6s %8s %9s %15s %14s %15s %18s %20s %12s %14s\n", "scene", "frames", "mean fps",
                 "worst frame ms", "cpu ms/frame", "first frame ms", "warm-up draws ms",
                 "before entry ms", "after black", "worst 4 s fps");
    const int count = statsSceneCount < maxStatsScenes ? statsSceneCount : maxStatsScenes;
    for (int s = 0; s < count; ++s) {
        const SceneFrames& scene = sceneFrames[s];
        const long timed = scene.frames - scene.afterBlack;
        const double fps = scene.seconds > 0.0 ? double(timed) / scene.seconds : 0.0;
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
        const std::size_t sceneEnd = s + 1 < count ? sceneFirstCounted[s + 1] : countedSeconds.size();
        std::fprintf(stderr, "%-6d %8ld %9.1f %15.1f %14.2f %15.1f %18s %20s %12ld %14.1f\n", s + 1,
                     scene.frames, fps, scene.worstSeconds * 1000.0, processorMs,
                     scene.firstSeconds * 1000.0, warmText, beforeText, scene.afterBlack,
                     worstStretchFps(countedSeconds, sceneFirstCounted[s], sceneEnd, stretchSeconds));
    }
    double sum = 0.0;
    for (const double seconds : countedSeconds)
        sum += seconds;
    for (int s = 0; s < count; ++s)
        if (sceneSizes[s].size.width > 0)
            std::fprintf(stderr, "show: scene %d at %dx%d: %s\n", s + 1, sceneSizes[s].size.width,
                         sceneSizes[s].size.height, sceneSizes[s].why.c_str());
    std::fprintf(stderr, "show: whole show %.1f fps over %zu frames, worst %.0f s stretch %.1f fps\n",
                 sum > 0.0 ? double(countedSeconds.size()) / sum : 0.0, countedSeconds.size(), stretchSeconds,
                 worstStretchFps(countedSeconds, 0, countedSeconds.size(), stretchSeconds));
}
