// The sound device's latency by SDL driver: what a device still plays before the buffer it asks
// for now, which the position query allows for. SDL 2 tells no latency of a callback device (its
// only queue figure, SDL_GetQueuedAudioSize, is for devices fed without a callback), so each
// figure here is fixed by how the driver hands out buffers, or measured end to end with
// bench/sync_meter.sh --driver NAME: the picture of a cue scene against its sound at a null
// sink's monitor, the recording chain's own bias (the meter's control, in the same run)
// subtracted; the device's latency is then the figure the layer allowed less the offset seen.
// Each measured figure below gives its runs as device latency (bias) in ms, taken on this
// project's shared 15-core machine (load average 6 to 25, the meter on five cores of it) with
// 4096-frame buffers at 44.1 kHz.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct DeviceLatency {
    std::uint64_t frames = 0;  // still to play before a buffer asked for now
    const char* basis = "";    // where the figure comes from, for show --stats
};

// What SDL's PulseAudio driver has the server hold follows what is asked of the server
// (PULSE_LATENCY_MSEC; the layer asks 500 ms): a buffer asked for started to sound 162 ms later
// with 300 ms asked and 262 ms later with 500 ms (means of runs on a quiet machine with the
// smoothed anchor), the line through those two points. Here, 500 ms asked: 261.5 (2.8),
// 263.7 (3.4), 263.1 (3.4), 262.5 (3.5).
constexpr double pulseLatencyPerRequested = 0.5;
constexpr double pulseLatencyBaseSeconds = 0.012;

// SDL's PipeWire driver fills the stream's buffer when the graph asks for it, in the cycle that
// plays it: a buffer sounds at once, whatever the callback buffer (SDL asks for a node latency
// of one buffer). 12.1 (10.2; that run's control spread 30 ms), 6.2 (3.9), 5.3 (0.6), 3.3 (0.8),
// and -0.6 (-1.9) with this figure in place; with a node latency of 256 frames asked instead
// (PIPEWIRE_LATENCY=256/44100, which takes the place of what SDL asks) 0.7 (-2.1): the figure
// does not follow the graph's quantum. A null sink has no hardware after it: a sound card's sink
// adds its own buffer.
constexpr double pipewireLatencySeconds = 0.0053;

// SDL's ALSA driver asks for periods of one callback buffer; ALSA's PulseAudio plugin (the ALSA
// path of a machine with a sound server, and the only one without a sound card) holds a buffer of
// three such periods (278.6 ms by the server's report) and the server its own queue after it:
// 492.2 (3.1), 493.1 (3.3), 493.3 (3.5), 492.6 (3.5); 5.3 buffers. Measured at 4096-frame
// buffers only: given per buffer since the plugin's buffer and the server's queue follow the
// period SDL asks for. A sound card without a server would hold far less (its own buffer).
constexpr double alsaLatencyBuffers = 5.3;

// The Windows build's drivers, measured under Wine 8 (its audio API to PulseAudio, into the
// meter's private server: bench/sync_meter.sh --driver NAME plays the cue scene cross-built for
// Windows), in callback buffers since each driver queues whole buffers of what the device gave.
// On Windows itself the audio engine and the sound card add their own; no Windows machine has
// measured them.
// WASAPI: the device gives 441-frame buffers (its 10 ms period): 25.9 (3.4), 23.8 (3.5),
// 22.2 (3.5), 22.5 (3.3); 2.3 buffers.
constexpr double wasapiLatencyBuffers = 2.3;
// DirectSound (4096-frame buffers): 155.1 (3.5), 156.1 (3.3), 156.5 (3.6); 1.68 buffers.
constexpr double directsoundLatencyBuffers = 1.68;
// The waveOut API (4096-frame buffers): 85.4 (3.3), 81.2 (3.4), 85.6 (3.3); 0.92 buffers.
constexpr double winmmLatencyBuffers = 0.92;

// SDL's dummy and disk drivers have no clock but the callbacks: each sleeps a buffer's time after
// the one before, so a buffer plays when it is taken, late wakes and all.
inline bool callbackPacedDriver(const char* driver)
{
    return driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
}

// A driver measured by none of the above holds this many callback buffers ahead of the one being
// rendered: a guess.
constexpr std::uint64_t guessedDeviceBuffers = 2;

// The latency for `driver` (SDL's name for it) with callback buffers of `bufferFrames` at
// `frequency`; `pulseLatencyMs` is the latency asked of a PulseAudio server (the variable's
// text, or null when unset).
inline DeviceLatency deviceLatency(const char* driver, std::uint32_t bufferFrames, std::uint32_t frequency,
                                   const char* pulseLatencyMs)
{
    const auto seconds = [frequency](double s) { return static_cast<std::uint64_t>(std::max(0.0, s) * frequency); };
    const auto is = [driver](const char* name) { return driver != nullptr && std::strcmp(driver, name) == 0; };
    if (callbackPacedDriver(driver))
        return {0, "none: a buffer plays when the driver takes it"};
    if (is("pulseaudio")) {
        const double requested = (pulseLatencyMs != nullptr ? std::atof(pulseLatencyMs) : 0.0) / 1000.0;
        return {seconds(pulseLatencyPerRequested * requested + pulseLatencyBaseSeconds),
                "measured on a null sink for the latency asked of the server"};
    }
    if (is("pipewire"))
        return {seconds(pipewireLatencySeconds), "measured on a PipeWire null sink"};
    const auto buffers = [bufferFrames](double count) { return static_cast<std::uint64_t>(count * bufferFrames); };
    if (is("alsa"))
        return {buffers(alsaLatencyBuffers), "measured through ALSA's PulseAudio plugin, in callback buffers"};
    if (is("wasapi"))
        return {buffers(wasapiLatencyBuffers), "measured under Wine, in callback buffers"};
    if (is("directsound"))
        return {buffers(directsoundLatencyBuffers), "measured under Wine, in callback buffers"};
    if (is("winmm"))
        return {buffers(winmmLatencyBuffers), "measured under Wine, in callback buffers"};
    return {guessedDeviceBuffers * bufferFrames, "not measured: two callback buffers assumed"};
}
