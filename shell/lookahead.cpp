// The music look-ahead of the frame loop. A frame's position is read before it is drawn, but the
// frame is seen only when its swap has returned, and it stays on screen until the next one. So
// the loop asks the music layer for the position that will be audible half a frame after the
// swap: each row then first shows on the frame whose time on screen is nearest its start. Both
// times are measured as the show runs (a software renderer under load changes them), smoothed
// over about eight frames. Intervals of more than a quarter second (a scene's set-up, a stall)
// say nothing about the next frame and are left out.
#include <chrono>

#include "music/music.h"
#include "shell/frameloop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double smoothing = 1.0 / 8.0;
constexpr double longestFrameSeconds = 0.25;

struct FrameTiming {
    Clock::time_point started{};
    Clock::time_point lastShown{};
    bool startedValid = false;
    bool shownValid = false;
    double drawSeconds = 0.0;    // position read to swap returned
    double periodSeconds = 0.0;  // swap to swap
    bool measured = false;
};

FrameTiming timing;

void smooth(double& average, double sample, bool first)
{
    average = first ? sample : average + smoothing * (sample - average);
}

}  // namespace

void noteFrameStart()
{
    timing.started = Clock::now();
    timing.startedValid = true;
}

void noteFrameShown()
{
    const Clock::time_point now = Clock::now();
    if (timing.startedValid && timing.shownValid) {
        const double draw = std::chrono::duration<double>(now - timing.started).count();
        const double period = std::chrono::duration<double>(now - timing.lastShown).count();
        if (period <= longestFrameSeconds) {
            smooth(timing.drawSeconds, draw, !timing.measured);
            smooth(timing.periodSeconds, period, !timing.measured);
            timing.measured = true;
            musicSetLookAhead(timing.drawSeconds + timing.periodSeconds / 2);
        }
    }
    timing.lastShown = now;
    timing.shownValid = true;
    timing.startedValid = false;
}
