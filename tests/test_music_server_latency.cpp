// The sound server's report of the show's own stream (music/server_latency.h): the records the
// layer declares for the client library lie as the library's own do; the watch tells a missing
// library, a missing server and a server without the show's stream apart; and the music layer
// playing through SDL's PulseAudio driver to scripts/test.sh's private server allows for the
// latency the server reports, keeping the driver's model where the library is missing or the
// driver's stream is not one a server lists.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "music/music.h"
#include "music/output_report.h"
#include "music/pulse_client.h"
#include "tests/support/waitfor.h"
#include "music/server_latency.h"
#include "tests/support/tenordermodule.h"

#if __has_include(<pulse/introspect.h>)
#include <pulse/introspect.h>
#define SHOW_HAVE_PULSE_HEADERS 1
#endif

namespace {

using testsupport::waitFor;

bool startsWith(const std::string& text, const char* start)
{
    return text.rfind(start, 0) == 0;
}

// The environment variable set for the length of a scope, then as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name); old != nullptr)
            old_ = old, had_ = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

bool haveServer()
{
    return std::getenv("PULSE_SERVER") != nullptr;
}

}  // namespace

#if SHOW_HAVE_PULSE_HEADERS
TEST(ServerLatency, TheStreamRecordLiesAsTheLibrarysOwn)
{
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, index), offsetof(pa_sink_input_info, index));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, sampleSpec), offsetof(pa_sink_input_info, sample_spec));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, channelMap), offsetof(pa_sink_input_info, channel_map));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, volume), offsetof(pa_sink_input_info, volume));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, bufferUsec), offsetof(pa_sink_input_info, buffer_usec));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, sinkUsec), offsetof(pa_sink_input_info, sink_usec));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, properties), offsetof(pa_sink_input_info, proplist));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, corked), offsetof(pa_sink_input_info, corked));
    EXPECT_EQ(offsetof(pulse::SinkInputInfo, client), offsetof(pa_sink_input_info, client));
    EXPECT_EQ(offsetof(pulse::ClientInfo, index), offsetof(pa_client_info, index));
    EXPECT_EQ(offsetof(pulse::ClientInfo, properties), offsetof(pa_client_info, proplist));
    EXPECT_EQ(pulse::channelsMax, PA_CHANNELS_MAX);
    EXPECT_EQ(pulse::contextReady, PA_CONTEXT_READY);
    EXPECT_EQ(pulse::contextFailed, PA_CONTEXT_FAILED);
    EXPECT_EQ(pulse::contextTerminated, PA_CONTEXT_TERMINATED);
    EXPECT_EQ(pulse::contextNoAutospawn, PA_CONTEXT_NOAUTOSPAWN);
    EXPECT_EQ(pulse::operationRunning, PA_OPERATION_RUNNING);
}
#endif

// What the watch says where it cannot report, and where the server has no stream of this
// process (none plays here): it never reports.
TEST(ServerLatency, TheWatchTellsWhyNothingIsReported)
{
    struct Case {
        const char* name;
        const char* library;  // SHOW_TEST_PULSE_LIBRARY; null: the real one
        const char* server;   // PULSE_SERVER; null: the test run's
        ServerWatchState state;
    };
    const Case cases[] = {
        {"no client library", "libno-such-pulse.so.0", nullptr, ServerWatchState::noLibrary},
        {"no server", nullptr, "unix:/nonexistent/pulse/native", ServerWatchState::noServer},
        {"no stream of this process", nullptr, nullptr, ServerWatchState::noStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server == nullptr && !haveServer()) {
            std::printf("no sound server: the case '%s' is left out\n", c.name);
            continue;
        }
        const ScopedVariable library("SHOW_TEST_PULSE_LIBRARY", c.library);
        const ScopedVariable server("PULSE_SERVER", c.server != nullptr ? c.server : std::getenv("PULSE_SERVER"));
        ServerLatencyWatch watch;
        bool reported = false;
        watch.start(std::chrono::milliseconds(20), [&reported](const ServerStreamReport&) { reported = true; });
        EXPECT_TRUE(waitFor([&] { return watch.state() != ServerWatchState::starting; }));
        watch.stop();
        EXPECT_EQ(watch.state(), c.state);
        EXPECT_FALSE(reported);
    }
}

// Playing through SDL's PulseAudio driver, the layer takes the server's figure for its stream
// (the median of its reports, so near the last single one) in place of the model; with the
// client library missing it keeps the model, and with the disk driver it never asks.
TEST(ServerLatency, TheLayerAllowsForWhatTheServerReports)
{
    struct Case {
        const char* name;
        const char* driver;
        const char* library;  // SHOW_TEST_PULSE_LIBRARY
        bool reported;        // the server's figure takes the model's place
        const char* server;   // the watch's state in the layer's report
    };
    const Case cases[] = {
        {"PulseAudio", "pulseaudio", nullptr, true, "reporting"},
        {"PulseAudio without the client library", "pulseaudio", "libno-such-pulse.so.0", false, "no client library"},
        {"the disk driver", "disk", nullptr, false, "not asked"},
    };
    // Rows of 78 ms: a song of three seconds (the device plays on after its end, silent).
    const std::vector<unsigned char> module = tenOrderModule(Ending::plain, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.driver) == "pulseaudio" && !haveServer()) {
            std::printf("no sound server: the case '%s' is left out\n", c.name);
            continue;
        }
        const ScopedVariable driver("SDL_AUDIODRIVER", c.driver);
        const ScopedVariable file("SDL_DISKAUDIOFILE", "/dev/null");
        const ScopedVariable latency("PULSE_LATENCY_MSEC", nullptr);  // the layer asks its own 500 ms
        const ScopedVariable library("SHOW_TEST_PULSE_LIBRARY", c.library);
        ASSERT_EQ(musicInit(musicDefaultDevice, 44100), 1);
        const MusicHandle music = musicLoad(module.data(), module.size());
        ASSERT_NE(music, 0u);
        ASSERT_TRUE(musicStart());
        ASSERT_TRUE(musicPlay(music));
        if (c.reported) {
            ASSERT_TRUE(waitFor([] { return startsWith(musicOutputReport().basis, "reported"); }))
                << "basis: " << musicOutputReport().basis;
        } else {
            // Two seconds of sound: long past the reports a server would have given by then.
            ASSERT_TRUE(waitFor([&] { return (musicGetPosition(music) & 0xFFFFu) >= 6; }));
        }
        const MusicOutputReport report = musicOutputReport();
        EXPECT_EQ(std::string(report.server), c.server);
        if (c.reported) {
            const double lastReport = report.serverBufferSeconds + report.serverSinkSeconds;
            EXPECT_GT(lastReport, 0.0);
            // The server's queue moves by a buffer (93 ms) as it is asked for more and the sink's
            // latency by its blocks: the median is within that of any single report.
            EXPECT_NEAR(report.latencySeconds, lastReport, 0.25);
        } else {
            EXPECT_DOUBLE_EQ(report.latencySeconds, report.modelSeconds);
            EXPECT_FALSE(startsWith(report.basis, "reported")) << "basis: " << report.basis;
        }
        musicStop();
        musicFree(music);
        musicInit(musicSilentDevice, 44100);
    }
}
