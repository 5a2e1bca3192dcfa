// The progress bar of a long render, on stderr: frames done and expected, frames a second and
// the time left. On a terminal it redraws one line a few times a second; otherwise (a log) it
// writes a line every few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

struct Progress {
    std::FILE* out = stderr;
    bool terminal = false;
    bool quiet = false;
    std::uint64_t total = 0;  // an estimate: the bar stops at 100 % if the render runs longer
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point lastShown{};
    bool shown = false;
};

void startProgress(Progress* progress, std::uint64_t totalFrames, bool quiet);
// Called after each frame; draws at most a few times a second.
void updateProgress(Progress* progress, std::uint64_t framesDone);
// The final state, and the end of the bar's line.
void finishProgress(Progress* progress, std::uint64_t framesDone);
// The bar's text for these figures (no line end), for the display and for tests.
void formatProgress(char* text, std::size_t size, std::uint64_t done, std::uint64_t total,
                    double seconds);
