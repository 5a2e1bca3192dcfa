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
};

// The output open now.
MusicOutputReport musicOutputReport();
