// The progress bar (see progress.h).
#include "capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// The number of cells between the brackets; formatProgress sizes its bar buffer from it, with one
// more char for the terminating zero.
constexpr int barWidth = 30;
// The least time between two draws. A terminal overwrites its one line, so it can be redrawn
// often; elsewhere each draw adds a line, hence the longer interval below.
constexpr auto terminalInterval = std::chrono::milliseconds(250);
constexpr auto logInterval = std::chrono::seconds(10);

// Rounds to the nearest second and shows a negative time as 0:00. Minutes are not folded into
// hours: 3725.4 s reads 62:05.
void formatDuration(char* text, std::size_t size, double seconds)
{
    const long whole = seconds < 0.0 ? 0 : static_cast<long>(seconds + 0.5);
    std::snprintf(text, size, "%ld:%02ld", whole / 60, whole % 60);
}

void show(Progress* progress, std::uint64_t done, bool last)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - progress->start).count();
    char text[160];
    formatProgress(text, sizeof text, done, progress->total, seconds);
    // The escape sequence erases what a longer earlier text would leave behind.
    if (progress->terminal)
        std::fprintf(progress->out, "\r%s\033[K%s", text, last ? "\n" : "");
    else
        std::fprintf(progress->out, "%s\n", text);
    // Until the last draw a terminal line has no line end, so a line-buffered stream would hold it
    // back.
    std::fflush(progress->out);
    progress->shown = true;
}

}  // namespace

void formatProgress(char* text, std::size_t size, std::uint64_t done, std::uint64_t total,
                    double seconds)
{
    // Raising the total to `done` also keeps the unsigned subtraction below from wrapping.
    const std::uint64_t shownTotal = std::max(total, done);
    const double fraction = shownTotal == 0 ? 1.0 : double(done) / double(shownTotal);
    const int filled = static_cast<int>(fraction * barWidth);
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[barWidth] = '\0';
    // The average since the start: 50 of 200 frames after 10 s is 5.0 frames/s, so 150 frames
    // leave 0:30.
    const double rate = seconds > 0.0 ? double(done) / seconds : 0.0;
    char left[32];
    if (rate > 0.0)
        formatDuration(left, sizeof left, double(shownTotal - done) / rate);
    else
        std::snprintf(left, sizeof left, "?");
    std::snprintf(text, size, "[%s] %3d%%  %llu/%llu frames  %.1f frames/s  %s left", bar,
                  static_cast<int>(fraction * 100.0), static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(shownTotal), rate, left);
}

void startProgress(Progress* progress, std::uint64_t totalFrames, bool quiet)
{
    progress->terminal = isatty(fileno(progress->out)) != 0;
    progress->quiet = quiet;
    progress->total = totalFrames;
    progress->start = Clock::now();
    // Counting from the start delays the first draw by one whole interval.
    progress->lastShown = progress->start;
    progress->shown = false;
}

void updateProgress(Progress* progress, std::uint64_t framesDone)
{
    if (progress->quiet)
        return;
    const Clock::time_point now = Clock::now();
    if (now - progress->lastShown < (progress->terminal ? terminalInterval : logInterval))
        return;
    progress->lastShown = now;
    show(progress, framesDone, false);
}

void finishProgress(Progress* progress, std::uint64_t framesDone)
{
    if (progress->quiet)
        return;
    // The real count replaces the estimate, so the bar ends full even when the render was shorter
    // than expected.
    progress->total = framesDone;
    show(progress, framesDone, true);
}
