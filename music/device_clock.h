// The steady line through a sound device's requests for sound. A sound server does not ask at an
// even pace: PulseAudio asks for a buffer every 80 or 100 ms, the moment of each request
// wandering by about 10 ms around the server's steady play, and a busy machine wakes the audio
// thread late now and then. The device itself plays at an even pace, so what was handed out
// ahead of a steady clock is, request by request, the device's fill plus noise; its median over
// the recent requests gives where the device stands far more steadily than the newest request.
//
// A browser asks on the page's own thread, as a task among the page's others: a request is never
// early, only late by whatever the page was doing (a frame drawn, a frame held for its row), up
// to a frame's time. There the median would put the device that much behind where it stands;
// the fit takes the line through the earliest requests instead (the lead a tenth of the way from
// the largest, which leaves out one or two requests that came on top of each other).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

class DeviceClockFit {
public:
    // Requests the median is taken over: about 3 s of 4096-frame buffers.
    static constexpr std::size_t history = 32;

    // Forgets every request so far: at play, and when a stopped output resumes. `lateOnly`:
    // the requests are never early, only late (a browser's).
    void restart(bool lateOnly = false)
    {
        count_ = 0;
        lateOnly_ = lateOnly;
    }

    // One request: `handedOut` frames had been handed to the device before it, and the steady
    // clock had run `clockFrames` frames since some fixed moment. Returns the frame count that
    // the median line puts at this request (what `handedOut` would be without the noise).
    double add(double handedOut, double clockFrames)
    {
        leads_[count_++ % history] = handedOut - clockFrames;
        std::array<double, history> sorted = leads_;
        const std::size_t kept = std::min(count_, history);
        const std::size_t at = lateOnly_ ? (kept - 1) * 9 / 10 : kept / 2;
        std::nth_element(sorted.begin(), sorted.begin() + at, sorted.begin() + kept);
        return sorted[at] + clockFrames;
    }

private:
    std::array<double, history> leads_{};
    std::size_t count_ = 0;
    bool lateOnly_ = false;
};
