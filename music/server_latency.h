// Asks a PulseAudio-protocol sound server (PulseAudio, or PipeWire's PulseAudio server) now and
// then what it reports of this process's own playback stream: the stream's buffer in the server
// and the sink's latency after it, what `pactl list sink-inputs` prints. The stream is the one
// whose client names this process (its process id property); the requests run on a thread of
// the watch's own, never on the audio callback's. The client library is loaded at run time
// (music/pulse_client.h); without it, without a server or on a system with neither (Windows)
// the watch tells so and reports nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// How far the watch got.
enum class ServerWatchState {
    starting,     // not connected yet
    noLibrary,    // the client library could not be loaded (or is not on this system)
    noServer,     // no server took the connection, or it went away
    noStream,     // the server answers but lists no stream of this process
    noFigure,     // the stream is listed with no latency at all (PipeWire's PulseAudio server
                  // lists its streams so: their queue and the sink's latency both 0)
    reporting,    // the last answer held this process's stream
};

// One answer of the server.
struct ServerStreamReport {
    std::chrono::steady_clock::time_point askedAt, answeredAt;  // the request's round trip
    double bufferSeconds = 0.0;  // the stream's own queue in the server
    double sinkSeconds = 0.0;    // the sink's latency after it
    bool corked = false;         // the stream is paused by its client
};

class ServerLatencyWatch {
public:
    using Receiver = std::function<void(const ServerStreamReport&)>;
    ServerLatencyWatch();
    ~ServerLatencyWatch();
    ServerLatencyWatch(const ServerLatencyWatch&) = delete;
    ServerLatencyWatch& operator=(const ServerLatencyWatch&) = delete;

    // Starts asking, every `interval`, on a thread of its own; `receive` is called there with
    // each answer that gives a latency for the stream. A watch already running is stopped first.
    void start(std::chrono::milliseconds interval, Receiver receive);
    // Stops asking and waits for the thread (at most one poll's wait, 50 ms).
    void stop();
    ServerWatchState state() const;

    struct Running;  // the thread and what it shares (music/server_latency.cpp)

private:
    std::unique_ptr<Running> running_;
};
