// The few calls and records of the PulseAudio client library (libpulse.so.0, its protocol also
// spoken by PipeWire's PulseAudio server) that the music layer uses to ask the sound server what
// latency it reports for the show's own playback stream. The library is loaded at run time
// (music/server_latency.cpp), so the show neither links it nor needs it installed: these are
// this layer's own declarations of its stable C interface, not its headers. Only what is used
// is declared; the records are given whole up to the last field read, in the library's order
// and types (tests/test_music_server_latency.cpp checks the offsets against the installed
// library's development files where they are present).
#pragma once

#include <cstdint>

namespace pulse {

struct Mainloop;     // the library's own event loop, run on the watching thread
struct MainloopApi;  // what a context is given to run on
struct Context;      // a connection to the server
struct Operation;    // one request under way
struct PropertyList;

using Microseconds = std::uint64_t;

// The library never has more channels than this in a stream.
constexpr int channelsMax = 32;

struct SampleSpec {
    int format;  // an enumeration of sample formats
    std::uint32_t rate;
    std::uint8_t channels;
};

struct ChannelMap {
    std::uint8_t channels;
    int map[channelsMax];  // an enumeration of positions
};

struct ChannelVolumes {
    std::uint8_t channels;
    std::uint32_t values[channelsMax];
};

// What the server says of one playback stream (a "sink input").
struct SinkInputInfo {
    std::uint32_t index;
    const char* name;
    std::uint32_t ownerModule;
    std::uint32_t client;
    std::uint32_t sink;
    SampleSpec sampleSpec;
    ChannelMap channelMap;
    ChannelVolumes volume;
    Microseconds bufferUsec;  // queued in the server for this stream, not yet given to the sink
    Microseconds sinkUsec;    // the sink's own latency after that
    const char* resampleMethod;
    const char* driver;
    int mute;
    PropertyList* properties;
    int corked;  // the stream is paused by its client
};

// What the server says of one client.
struct ClientInfo {
    std::uint32_t index;
    const char* name;
    std::uint32_t ownerModule;
    const char* driver;
    PropertyList* properties;
};

// Context states and flags, operation states.
constexpr int contextReady = 4;
constexpr int contextFailed = 5;
constexpr int contextTerminated = 6;
constexpr int contextNoAutospawn = 1;
constexpr int operationRunning = 0;

// `last` > 0: the list has ended (`info` null); < 0: the request failed.
using SinkInputInfoCallback = void (*)(Context* context, const SinkInputInfo* info, int last, void* user);
using ClientInfoCallback = void (*)(Context* context, const ClientInfo* info, int last, void* user);

// The property of a client that names its process. PulseAudio copies it to the client's streams;
// PipeWire's PulseAudio server lists PipeWire's own streams without it, on their client only.
constexpr const char* processIdProperty = "application.process.id";

// The library's functions, looked up by name once it is loaded.
struct Library {
    Mainloop* (*mainloopNew)();
    void (*mainloopFree)(Mainloop*);
    MainloopApi* (*mainloopGetApi)(Mainloop*);
    int (*mainloopPrepare)(Mainloop*, int timeoutUsec);
    int (*mainloopPoll)(Mainloop*);
    int (*mainloopDispatch)(Mainloop*);
    Context* (*contextNew)(MainloopApi*, const char* name);
    int (*contextConnect)(Context*, const char* server, int flags, const void* spawnApi);
    int (*contextGetState)(Context*);
    void (*contextDisconnect)(Context*);
    void (*contextUnref)(Context*);
    Operation* (*contextGetSinkInputInfoList)(Context*, SinkInputInfoCallback, void* user);
    Operation* (*contextGetClientInfoList)(Context*, ClientInfoCallback, void* user);
    int (*operationGetState)(Operation*);
    void (*operationCancel)(Operation*);
    void (*operationUnref)(Operation*);
    const char* (*propertyListGets)(const PropertyList*, const char* key);
};

}  // namespace pulse
