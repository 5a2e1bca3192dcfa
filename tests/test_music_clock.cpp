// The device clock fit: where a sound device stands, from requests that come at an uneven pace
// around its steady play (the PulseAudio pattern), with late wakes of a busy machine among them,
// and afresh after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "music/device_clock.h"

namespace {

constexpr double frequency = 44100.0;
constexpr double bufferFrames = 4096.0;
constexpr double fillFrames = 0.26 * frequency;  // what the server holds, on average

struct Request {
    double clockFrames;  // when it came, on the steady clock
    double handedOut;    // frames handed out before it
};

// One request per 4096 frames, each off its place on the steady line by up to ±10 ms (a fixed
// pseudo-random pattern), and every `lateEvery`-th one (if any) 40 ms late besides.
// The device plays frame f at clock frame f + fillFrames, so the line is handedOut = clock - fill.
std::vector<Request> unevenRequests(int count, int lateEvery)
{
    std::vector<Request> requests;
    std::uint32_t seed = 12345;
    double handed = 0.0;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double jitter = (double((seed >> 16) % 2001) / 1000.0 - 1.0) * 0.010 * frequency;
        const bool late = lateEvery > 0 && i % lateEvery == lateEvery - 1;
        const double onLine = handed + fillFrames;
        requests.push_back({onLine + jitter + (late ? 0.040 * frequency : 0.0), handed});
        handed += bufferFrames;
    }
    return requests;
}

// The largest distance, in milliseconds, of the fit from the line over the requests after the
// first full history.
double worstMillisecondsOffLine(const std::vector<Request>& requests)
{
    DeviceClockFit fit;
    double worst = 0.0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const double frame = fit.add(requests[i].handedOut, requests[i].clockFrames);
        const double onLine = requests[i].clockFrames - fillFrames;
        if (i >= DeviceClockFit::history)
            worst = std::max(worst, std::abs(frame - onLine) / frequency * 1000.0);
    }
    return worst;
}

TEST(DeviceClock, MedianLineHoldsThroughUnevenAndLateRequests)
{
    // The newest request alone is up to 10 ms off (50 ms when late); the fit stays within 5.
    EXPECT_LT(worstMillisecondsOffLine(unevenRequests(200, 0)), 5.0);
    EXPECT_LT(worstMillisecondsOffLine(unevenRequests(200, 7)), 5.0);
}

// Requests that are only late, by 0 to 20 ms (a browser's, behind the page's frames), two of
// them at the start on top of each other (a buffer asked for twice at once).
std::vector<Request> lateRequests(int count)
{
    std::vector<Request> requests;
    std::uint32_t seed = 54321;
    double handed = 0.0;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double late = double((seed >> 16) % 1001) / 1000.0 * 0.020 * frequency;
        const double onLine = handed + fillFrames;
        requests.push_back({i == 1 ? requests[0].clockFrames : onLine + late, handed});
        handed += bufferFrames;
    }
    return requests;
}

// The mean distance, in milliseconds, of the fit from the on-time line after the first full
// history.
double meanLateMillisecondsOffLine(bool lateOnly)
{
    DeviceClockFit fit;
    fit.restart(lateOnly);
    const std::vector<Request> requests = lateRequests(200);
    double sum = 0.0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const double frame = fit.add(requests[i].handedOut, requests[i].clockFrames);
        const double onLine = requests[i].clockFrames - fillFrames;
        if (i >= DeviceClockFit::history)
            sum += std::abs(frame - onLine) / frequency * 1000.0;
    }
    return sum / double(requests.size() - DeviceClockFit::history);
}

TEST(DeviceClock, RequestsThatAreOnlyLateAreFittedThroughTheEarliest)
{
    // The median line stands about 10 ms behind the device; the line through the earliest
    // within a few milliseconds of it, with the two requests at once left out.
    EXPECT_GT(meanLateMillisecondsOffLine(false), 7.0);
    EXPECT_LT(meanLateMillisecondsOffLine(true), 4.0);
    DeviceClockFit start;
    start.restart(true);
    const std::vector<Request> requests = lateRequests(3);
    start.add(requests[0].handedOut, requests[0].clockFrames);
    const double second = start.add(requests[1].handedOut, requests[1].clockFrames);
    EXPECT_LT(std::abs(second - (requests[1].clockFrames - fillFrames)), bufferFrames / 2)
        << "the second of two requests at once is taken for a request on time";
}

TEST(DeviceClock, RestartForgetsTheOldLine)
{
    DeviceClockFit fit;
    for (const Request& r : unevenRequests(64, 0))
        fit.add(r.handedOut, r.clockFrames);
    // Resumed after a pause: the clock counts from the resume, and the first request is exact.
    fit.restart();
    EXPECT_DOUBLE_EQ(fit.add(500000.0, 1000.0), 500000.0);
    // Without the restart the old history would outvote it.
    DeviceClockFit stale;
    for (const Request& r : unevenRequests(64, 0))
        stale.add(r.handedOut, r.clockFrames);
    EXPECT_GT(std::abs(stale.add(500000.0, 1000.0) - 500000.0), frequency);
}

}  // namespace
