// The sound device's latency the music layer allows for, per SDL driver: each driver that the
// sync meter could measure (bench/sync_meter.sh --driver NAME) gets the figure it measured and
// says so, a driver that takes a buffer as it plays gets none, and any other driver is named a
// guess; the open device's report (show --stats) names its driver and gives that figure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "music/device_latency.h"
#include "music/music.h"
#include "music/output_report.h"

namespace {

constexpr std::uint32_t rate = 44100;
constexpr std::uint32_t buffer = 4096;  // the callback buffer the layer asks for

struct Measured {
    const char* driver;
    std::uint32_t bufferFrames;  // what the device gave for the 4096 frames asked
    const char* pulseLatencyMs;  // PULSE_LATENCY_MSEC, for SDL's PulseAudio driver
    double latencyMs;            // the median of the meter's runs (see music/device_latency.h)
    const char* basisStart;
};

// The meter's readings at 44.1 kHz (the Windows drivers' under Wine); a figure within a tenth of
// the callback buffer of each is right.
const Measured measured[] = {
    {"dummy", buffer, nullptr, 0.0, "none"},
    {"disk", buffer, nullptr, 0.0, "none"},
    {"pulseaudio", buffer, "500", 263.1, "measured"},
    {"pulseaudio", buffer, "300", 162.0, "measured"},
    {"pipewire", buffer, nullptr, 5.3, "measured"},
    {"alsa", buffer, nullptr, 493.0, "measured"},
    {"wasapi", 441, nullptr, 23.1, "measured"},
    {"directsound", buffer, nullptr, 156.1, "measured"},
    {"winmm", buffer, nullptr, 85.4, "measured"},
    {"sndio", buffer, nullptr, 2 * buffer * 1000.0 / rate, "not measured"},
};

bool startsWith(const char* text, const char* start)
{
    return std::string(text).rfind(start, 0) == 0;
}

}  // namespace

TEST(MusicLatency, EachDriverHasTheFigureTheMeterMeasured)
{
    for (const Measured& m : measured) {
        SCOPED_TRACE(std::string(m.driver) + (m.pulseLatencyMs ? std::string(", ") + m.pulseLatencyMs + " ms asked" : ""));
        const DeviceLatency latency = deviceLatency(m.driver, m.bufferFrames, rate, m.pulseLatencyMs);
        EXPECT_NEAR(latency.frames * 1000.0 / rate, m.latencyMs, 0.1 * m.bufferFrames * 1000.0 / rate);
        EXPECT_TRUE(startsWith(latency.basis, m.basisStart)) << "basis: " << latency.basis;
    }
}

// The open device's report is the model's figure for the driver SDL chose: SDL's disk driver
// always opens; the PulseAudio one where scripts/test.sh has started its sound server.
TEST(MusicLatency, TheOpenDeviceReportsItsDriverAndFigure)
{
    struct Case {
        const char* driver;
        double latencyMs;
        const char* basisStart;
    };
    const Case cases[] = {{"disk", 0.0, "none"}, {"pulseaudio", 263.1, "measured"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        if (std::string(c.driver) == "pulseaudio" && std::getenv("PULSE_SERVER") == nullptr) {
            std::printf("no sound server: the PulseAudio case is left out\n");
            continue;
        }
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        unsetenv("PULSE_LATENCY_MSEC");  // the layer asks its own 500 ms
        ASSERT_EQ(musicInit(musicDefaultDevice, rate), 1);
        const MusicOutputReport report = musicOutputReport();
        EXPECT_EQ(std::string(report.driver), c.driver);
        EXPECT_EQ(report.bufferFrames, buffer);
        EXPECT_NEAR(report.latencySeconds * 1000.0, c.latencyMs, 0.1 * buffer * 1000.0 / rate);
        EXPECT_TRUE(startsWith(report.basis, c.basisStart)) << "basis: " << report.basis;
        musicInit(musicSilentDevice, rate);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
}
