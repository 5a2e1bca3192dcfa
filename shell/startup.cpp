// Start-up steps and the time since launch (shell/startup.h).
#include "shell/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

struct Origin {
    Clock::time_point steady = Clock::now();
    // Seconds from the launch to `steady`.
    double sinceLaunch = 0.0;
    Origin()
    {
        const char* text = std::getenv("SHOW_LAUNCHED_AT_NS");
        if (text == nullptr || *text == '\0')
            return;
        char* end = nullptr;
        const double launched = std::strtod(text, &end) / 1e9;
        const double now = std::chrono::duration<double>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        if (end != text && *end == '\0' && launched > 0.0 && launched <= now && now - launched < 60.0)
            sinceLaunch = now - launched;
    }
};

const Origin& origin()
{
    static const Origin o;
    return o;
}
// Taken while the program initialises, not at the first call.
[[maybe_unused]] const Origin& originAtStart = origin();

struct Step {
    const char* name;
    double at;  // seconds since launch
};
constexpr int maxSteps = 24;
Step steps[maxSteps];
int stepCount = 0;
bool firstFrameNoted = false;
int scenesBegun = 0;

}  // namespace

double secondsSinceLaunch()
{
    return origin().sinceLaunch + std::chrono::duration<double>(Clock::now() - origin().steady).count();
}

void noteStartUpStep(const char* name)
{
    if (stepCount < maxSteps)
        steps[stepCount++] = Step{name, secondsSinceLaunch()};
}

void beginStartUp()
{
    stepCount = 0;
    firstFrameNoted = false;
    scenesBegun = 0;
}

void noteSceneBegun()
{
    if (scenesBegun == 0)
        noteStartUpStep("first scene's set-up");
    ++scenesBegun;
}

void noteFrameSwapped()
{
    if (!firstFrameNoted) {
        firstFrameNoted = true;
        noteStartUpStep("first frame swapped");
    }
}

void printStartUpSteps()
{
    double before = origin().sinceLaunch;
    std::fprintf(stderr, "show: start-up: %.0f ms to the program's initialisation\n", before * 1000.0);
    for (int i = 0; i < stepCount; ++i) {
        std::fprintf(stderr, "show: start-up: %6.1f ms %-24s (at %.0f ms)\n", (steps[i].at - before) * 1000.0,
                     steps[i].name, steps[i].at * 1000.0);
        before = steps[i].at;
    }
}
