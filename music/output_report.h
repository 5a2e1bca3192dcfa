// What the music layer plays through, for the viewer's statistics (show --stats).
#pragma once

struct MusicOutputReport {
    const char* driver = "none";  // SDL's audio driver, "silent" or "none"
    unsigned bufferFrames = 0;    // the driver's callback buffer (0: no device)
    // What the output still plays before a block handed to it now, as the position query
    // allows for it.
    double latencySeconds = 0.0;
    // Where that figure comes from.
    const char* basis = "no output";
    // The driver's model figure (music/device_latency.h), whether or not a server's report took
    // its place.
    double modelSeconds = 0.0;
    // The sound server's watch (SDL's PulseAudio and PipeWire drivers): how far it got, and the
    // last report of the show's stream, its queue in the server and the sink's latency (0: none).
    const char* server = "not asked";
    double serverBufferSeconds = 0.0;
    double serverSinkSeconds = 0.0;
};

// The output open now.
MusicOutputReport musicOutputReport();
