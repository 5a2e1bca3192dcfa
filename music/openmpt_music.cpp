// The music layer on libopenmpt, with sound through SDL's audio subsystem (only SDL_INIT_AUDIO
// is initialised here; the platform layer owns video).
//
// One module plays at a time. Everything libopenmpt does to a module happens under renderMutex:
// on SDL's audio thread while the default device plays, on the silent device's own thread
// otherwise, and on the caller's thread only for loading (before the module plays) and freeing
// (after it is taken off the output). The caller's thread never renders and never asks
// libopenmpt where it stands: after every small block the render side writes one timeline entry
// {frame at the end of the block, position word}, and the position query looks up the entry for
// the frame that will be audible when the caller's picture is seen (musicSetLookAhead). That
// frame comes from an anchor the render side publishes:
//   audible = anchorFrame - queuedFrames + (now + lookAhead - anchorTime) * frequency,
// never past what has been rendered and never backwards. On the default device the anchor is
// the count of frames handed to the device and the time at the start of each audio callback
// (smoothed over the recent callbacks when the device keeps a clock of its own, see
// smoothedAnchorFrame), and queuedFrames is the device's latency: what it still plays before
// the block it asks for now (none for SDL's dummy and disk drivers, which take a block at the
// moment it "plays"; measured for the others, see music/device_latency.h). On the silent
// device the anchor is the moment playback started, on a steady clock.
//
// To answer for a moment ahead of now the layer renders ahead of what it hands out: every
// output keeps renderLeadSeconds of rendered sound (and its timeline) in reserve, so the
// device still gets the song from its first frame, only rendered that much earlier.
//
// libopenmpt reports order 0, row 0 once a song has ended (through its fade-out and after).
// The render side recognises that and stops writing entries, so the position stays at the
// song's last row.
#include "music/device_clock.h"
#include "music/device_latency.h"
#include "music/module_render.h"
#include "music/module_table.h"
#include "music/music.h"
#include "music/output_report.h"
#include "music/quiet_probe.h"
#include "music/server_latency.h"

#include <SDL2/SDL.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t defaultFrequency = 44100;
// Entries kept: 131072 frames (3 s at 44.1 kHz), far more than the device ever holds.
constexpr std::size_t timelineEntries = 1024;
// The default device's callback buffer, in frames (93 ms at 44.1 kHz): fewer wake-ups of the
// audio thread on a busy machine. The latency it adds is compensated like the rest of the
// device's.
constexpr Uint16 deviceBufferFrames = 4096;
// A pause's fade out and a resume's fade in: 5 ms at 44.1 kHz, enough that no click is heard.
constexpr std::size_t pauseFadeFrames = 220;
// Rendered ahead of what the output has taken, so the position can be told for a picture that
// is still being drawn; also the longest look-ahead honoured.
constexpr double renderLeadSeconds = 0.25;
// At most this much is rendered in one wake of the silent thread, so a stall is caught up over
// several wakes rather than in one long burst.
constexpr double silentCatchUpSeconds = 0.5;

struct TimelineEntry {
    std::uint64_t endFrame = 0;
    std::uint32_t word = 0;
};

struct Module : OwnedModule {
    double durationSeconds = 0.0;

    // Render side (under renderMutex).
    std::uint64_t framesRendered = 0;
    std::uint64_t framesHandedOut = 0;  // to the device; framesRendered - framesHandedOut wait in `lead`
    std::vector<float> lead;            // rendered, not yet handed out (interleaved stereo)
    SongPosition song;  // the last real position, and whether the song has ended
    bool everPlayed = false;

    // Shared with the position query (under timelineMutex).
    std::array<TimelineEntry, timelineEntries> timeline{};
    std::size_t timelineCount = 0;  // entries written since play, ring index = count % size
    bool anchored = false;
    std::uint64_t anchorFrame = 0;
    Clock::time_point anchorTime{};
    std::uint64_t queuedFrames = 0;
    bool clocked = false;  // the output plays on a clock of its own (smoothedAnchorFrame)
    std::uint64_t renderedLimit = 0;  // frames rendered and published
    bool frozen = false;              // output stopped: the audible frame stays at frozenFrame
    std::uint64_t frozenFrame = 0;
    std::uint64_t lastAudibleFrame = 0;
    // A pause: the device's callbacks hand out silence (`paused`, under renderMutex) and the
    // audible frame holds at `holdFrame` (`holding`, under timelineMutex) until the sound after
    // it is heard.
    bool paused = false;
    bool holding = false;
    std::uint64_t holdFrame = 0;
    // The default device's recent callbacks, on the steady clock counted from clockEpoch.
    Clock::time_point clockEpoch{};
    DeviceClockFit deviceClock;
};

enum class Output { none, device, silent };

// All of the layer's state. Made on first use and never destroyed: the audio thread may still
// be running while the process exits, so nothing it touches is torn down by static destructors.
struct MusicState {
    std::mutex apiMutex;       // the public calls, the module table, the output choice
    std::mutex renderMutex;    // libopenmpt calls on the playing module, `playing`
    std::mutex timelineMutex;  // Module timeline and anchor fields

    Output output = Output::none;
    bool started = false;
    std::uint32_t frequency = defaultFrequency;
    SDL_AudioDeviceID device = 0;
    bool audioSubsystem = false;
    // What the open device holds ahead of a callback, and where the figure comes from: the
    // driver's model (music/device_latency.h) until the sound server reports the stream's
    // latency, then that (under timelineMutex once the device is open).
    std::uint64_t deviceQueuedFrames = 0;
    const char* deviceLatencyBasis = "";
    std::uint64_t modelQueuedFrames = 0;   // the driver's model figure, for show --stats
    std::uint32_t deviceBufferFrames = 0;  // the open device's callback buffer
    // The sound server's reports of the device's stream (SDL's PulseAudio and PipeWire
    // drivers): the watch asking for them, the last one, and the latencies the last ones gave
    // (frames, the newest at (serverEstimateCount - 1) % size), under timelineMutex.
    ServerLatencyWatch serverWatch;
    ServerStreamReport lastServerReport;
    bool serverReported = false;
    std::array<double, 16> serverEstimates{};
    std::size_t serverEstimateCount = 0;
    bool deviceClocked = false;            // the device plays on a clock of its own
    double lookAheadSeconds = 0.0;         // musicSetLookAhead, under apiMutex
    double testOffsetSeconds = 0.0;        // SHOW_SYNC_TEST_OFFSET_MS, read by musicInit
    double pictureOffsetSeconds = 0.0;     // musicSetPictureOffset, under apiMutex
    std::string deviceName;                // musicUseDevice: the output opened; "": the default
    bool pauseWanted = false;              // musicPause, under renderMutex
    float gain = 1.0f;                     // musicSetVolume, under renderMutex
    float gainHandedOut = 1.0f;            // the level the last buffer ended at (audio thread)

    ModuleTable<Module> modules;
    Module* playing = nullptr;  // under renderMutex

    std::thread silentThread;
    std::condition_variable silentWake;
    bool silentQuit = false;  // under renderMutex

    std::vector<float> scratch;  // silent rendering target (silent thread only)
};

MusicState& state()
{
    static MusicState* instance = new MusicState;
    return *instance;
}

std::uint64_t framesIn(Clock::duration elapsed, std::uint32_t frequency)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds <= 0.0 ? 0 : static_cast<std::uint64_t>(seconds * frequency);
}

// The frame the published anchor puts at `now` + `ahead` on a running output, unbounded: before
// the first frame it is negative (timelineMutex held).
double anchoredFrame(const Module& m, Clock::time_point now, double ahead, std::uint32_t frequency)
{
    const double seconds = std::chrono::duration<double>(now - m.anchorTime).count() + ahead;
    return double(m.anchorFrame) + seconds * frequency - double(m.queuedFrames);
}

// The frame audible `ahead` seconds after `now` (negative: before), from the published anchor
// (timelineMutex held). A stopped output holds its frame whatever the look-ahead.
std::uint64_t audibleFrame(Module& m, Clock::time_point now, double ahead, std::uint32_t frequency)
{
    if (!m.anchored)
        return 0;
    std::uint64_t frame = m.frozenFrame;
    if (!m.frozen) {
        const double reached = anchoredFrame(m, now, ahead, frequency);
        frame = reached <= 0.0 ? 0 : static_cast<std::uint64_t>(reached);
    }
    frame = std::min(frame, m.renderedLimit);
    return m.holding ? std::min(frame, m.holdFrame) : frame;
}

// The newest entry that ended at or before `frame` (timelineMutex held); order 0, row 0 before
// the first.
std::uint32_t wordAt(const Module& m, std::uint64_t frame)
{
    if (m.timelineCount == 0)
        return 0;
    const std::size_t kept = std::min(m.timelineCount, timelineEntries);
    std::size_t index = m.timelineCount;  // one past the newest, counted since play
    for (std::size_t i = 0; i < kept; ++i) {
        --index;
        const TimelineEntry& entry = m.timeline[index % timelineEntries];
        if (entry.endFrame <= frame)
            return entry.word;
    }
    // Before the first entry: the start. Older than everything kept (only if the device held
    // more than the whole ring): the oldest kept.
    if (m.timelineCount <= timelineEntries)
        return 0;
    return m.timeline[index % timelineEntries].word;
}

// Renders `frames` frames of the module into `out` (interleaved stereo floats), silence after
// the song's end, and collects one timeline entry per block. renderMutex held.
void renderModule(Module& m, float* out, std::size_t frames, std::uint32_t frequency,
                  std::vector<TimelineEntry>& entries)
{
    renderInBlocks(m.mod, frequency, m.durationSeconds, out, frames, m.framesRendered, m.song,
                   [&entries](std::uint64_t endFrame, std::uint32_t word) {
                       entries.push_back({endFrame, word});
                   });
}

// The frame the default device is at when a callback starts at `now` (timelineMutex held): the
// median line through the recent callbacks (see DeviceClockFit), not the newest one alone.
std::uint64_t smoothedAnchorFrame(Module& m, std::uint64_t handedOut, Clock::time_point now,
                                  std::uint32_t frequency)
{
    const double clockFrames = std::chrono::duration<double>(now - m.clockEpoch).count() * frequency;
    const double frame = m.deviceClock.add(double(handedOut), clockFrames);
    return frame <= 0.0 ? 0 : static_cast<std::uint64_t>(frame);
}

// Starts the device's callback history afresh (timelineMutex held): at play and on resume.
void restartCallbackHistory(Module& m, Clock::time_point now)
{
    m.clockEpoch = now;
    m.deviceClock.restart();
}

void publish(Module& m, const std::vector<TimelineEntry>& entries)
{
    for (const TimelineEntry& entry : entries)
        m.timeline[m.timelineCount++ % timelineEntries] = entry;
    m.renderedLimit = m.framesRendered;
}

std::uint64_t renderLeadFrames(std::uint32_t frequency)
{
    return static_cast<std::uint64_t>(renderLeadSeconds * frequency);
}


void SDLCALL audioCallback(void*, Uint8* stream, int length)
{
    MusicState& s = state();
    const Clock::time_point now = Clock::now();
    const std::size_t frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
    float* out = reinterpret_cast<float*>(stream);

    std::lock_guard<std::mutex> render(s.renderMutex);
    Module* m = s.playing;
    if (m == nullptr) {
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    const std::uint64_t handedOut = m->framesHandedOut;
    static thread_local std::vector<TimelineEntry> entries;
    // A pause: silence, with the module where it is; the sound ends with a short fade.
    std::size_t moduleFrames = frames;
    const bool resuming = m->paused && !s.pauseWanted;
    if (m->paused && s.pauseWanted) {
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    if (s.pauseWanted)
        moduleFrames = std::min(frames, pauseFadeFrames);
    try {
        // Top the reserve up to the lead plus this buffer, then hand out its oldest frames.
        const std::size_t waiting = static_cast<std::size_t>(m->framesRendered - handedOut);
        const std::size_t wanted = static_cast<std::size_t>(renderLeadFrames(s.frequency)) + frames;
        entries.clear();
        if (waiting < wanted) {
            m->lead.resize(2 * wanted);
            renderModule(*m, m->lead.data() + 2 * waiting, wanted - waiting, s.frequency, entries);
        }
        std::memcpy(out, m->lead.data(), moduleFrames * 2 * sizeof(float));
        m->lead.erase(m->lead.begin(), m->lead.begin() + 2 * moduleFrames);
        m->framesHandedOut += moduleFrames;
        std::fill(out + 2 * moduleFrames, out + 2 * frames, 0.0f);
        // The level moves over the buffer to what was asked; a pause fades out, a resume in.
        const float from = resuming ? 0.0f : s.gainHandedOut;
        const float to = s.pauseWanted ? 0.0f : s.gain;
        const std::size_t ramp = s.pauseWanted || resuming ? std::min(moduleFrames, pauseFadeFrames) : frames;
        for (std::size_t i = 0; i < moduleFrames; ++i) {
            const float level = i < ramp ? from + (to - from) * float(i + 1) / float(ramp) : to;
            out[2 * i] *= level;
            out[2 * i + 1] *= level;
        }
        s.gainHandedOut = s.pauseWanted ? 0.0f : s.gain;
    } catch (...) {
        // Out of memory for the reserve or the timeline: this buffer plays silent and
        // publishes nothing.
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }

    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    publish(*m, entries);
    if (s.pauseWanted) {
        m->paused = true;
        m->holding = true;
        m->holdFrame = m->framesHandedOut;
    } else if (resuming) {
        // The callbacks' history has a gap of the pause's length.
        m->paused = false;
        restartCallbackHistory(*m, now);
    }
    if (!m->frozen) {
        m->anchored = true;
        m->anchorTime = now;
        m->anchorFrame =
            m->clocked ? smoothedAnchorFrame(*m, handedOut, now, s.frequency) : handedOut;
    }
}

// The silent device: renders the playing module into a discarded buffer in step with the
// steady clock, so its position advances in real time whether or not anyone asks. One catch-up
// to the clock, with renderMutex held.
void silentCatchUp(MusicState& s, std::vector<TimelineEntry>& entries)
{
    Module* m = s.playing;
    if (m == nullptr)
        return;
    std::uint64_t target = 0;
    {
        std::lock_guard<std::mutex> timeline(s.timelineMutex);
        if (!m->anchored || m->frozen)
            return;
        const Clock::time_point now = Clock::now();
        target = m->anchorFrame + framesIn(now - m->anchorTime, s.frequency) +
                 renderLeadFrames(s.frequency);
    }
    if (target <= m->framesRendered)
        return;
    const std::uint64_t cap = static_cast<std::uint64_t>(silentCatchUpSeconds * s.frequency);
    const std::size_t frames = static_cast<std::size_t>(std::min(target - m->framesRendered, cap));
    try {
        if (s.scratch.size() < frames * 2)
            s.scratch.resize(frames * 2);
        entries.clear();
        renderModule(*m, s.scratch.data(), frames, s.frequency, entries);
    } catch (...) {
        return;  // out of memory: try again at the next wake
    }
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    publish(*m, entries);
}

// The silent device's thread wakes this often.
constexpr auto silentWakeInterval = std::chrono::milliseconds(5);

// The silent device's thread: a catch-up at every wake.
void silentLoop()
{
    MusicState& s = state();
    std::vector<TimelineEntry> entries;
    std::unique_lock<std::mutex> render(s.renderMutex);
    while (!s.silentQuit) {
        s.silentWake.wait_for(render, silentWakeInterval);
        if (s.silentQuit)
            break;
        silentCatchUp(s, entries);
    }
}

void stopSilentThread(MusicState& s)
{
    if (!s.silentThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> render(s.renderMutex);
        s.silentQuit = true;
    }
    s.silentWake.notify_all();
    s.silentThread.join();
    s.silentQuit = false;
}

// Closes whatever output is open (apiMutex held). Modules stay loaded; the playing one keeps
// its place but stops advancing until an output plays it again.
void closeOutput(MusicState& s)
{
    s.serverWatch.stop();
    if (s.device != 0) {
        SDL_CloseAudioDevice(s.device);  // waits for a running callback to return
        s.device = 0;
    }
    stopSilentThread(s);
    if (s.audioSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.audioSubsystem = false;
    }
    s.output = Output::none;
    s.started = false;
}

// At exit the audio thread must not be rendering while libraries tear themselves down.
void closeOutputAtExit()
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    closeOutput(s);
}

// What SDL's PulseAudio driver asks the server to hold is about its own callback buffer, and
// the server runs dry whenever the audio thread waits that long for a core: on a busy two-core
// machine with a CPU hog beside the show, 300 ms asked was not enough, 500 ms was. Asked through
// the variable the server's client library reads (unless the user has set it).
constexpr const char* pulseLatencyVariable = "PULSE_LATENCY_MSEC";
constexpr const char* pulseLatencyMs = "500";



// The sound server's report of the device's stream, asked for this often; the median of the
// last reports (serverEstimates) is used once there are this many.
constexpr std::chrono::milliseconds serverAskInterval(250);
constexpr std::size_t serverReportsNeeded = 4;
// The longest latency a report is believed for.
constexpr double serverLatencyLimitSeconds = 3.0;

// SDL's drivers whose stream a PulseAudio-protocol server lists (PipeWire's PulseAudio server
// lists PipeWire's own streams too), each buffer written to the server as the callback returns:
// the report then counts all the device still plays. Not ALSA's, whose PulseAudio plugin holds
// a buffer of its own in the process that the server does not see.
bool reportsToServer(const char* driver)
{
    return driver != nullptr && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
}

// An answer of the sound server, on the watch's thread. Its figure for the stream, the queue in
// the server and the sink's latency after it, is what the device holds ahead of a callback's
// buffer: the server asks for a buffer when its queue has room for one, and that queue is the
// figure it reports until it next asks (PulseAudio updates its stream's queue as it asks, the
// sink's latency as it goes; on a null sink whose monitor is recorded, as in the sync meter,
// their median matched what the meter measured to 2 ms). A single answer moves with the sink's
// blocks, so the median of the last few is used. Answers are left out while the sound is
// paused, held or stopped.
void takeServerReport(const ServerStreamReport& report)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> render(s.renderMutex);
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    s.lastServerReport = report;
    s.serverReported = true;
    Module* m = s.playing;
    const double latency = report.bufferSeconds + report.sinkSeconds;
    if (s.output != Output::device || m == nullptr || report.corked || !m->anchored || m->frozen || m->paused ||
        s.pauseWanted || m->holding || latency > serverLatencyLimitSeconds)
        return;
    s.serverEstimates[s.serverEstimateCount++ % s.serverEstimates.size()] = latency * s.frequency;
    const std::size_t kept = std::min(s.serverEstimateCount, s.serverEstimates.size());
    if (kept < serverReportsNeeded)
        return;
    std::array<double, 16> sorted = s.serverEstimates;
    std::sort(sorted.begin(), sorted.begin() + kept);
    const double median = kept % 2 ? sorted[kept / 2] : (sorted[kept / 2 - 1] + sorted[kept / 2]) / 2.0;
    s.deviceQueuedFrames = m->queuedFrames = static_cast<std::uint64_t>(median);
    s.deviceLatencyBasis = "reported by the sound server for the show's stream";
}

// The open device's latency (see music/device_latency.h).
DeviceLatency openDeviceLatency(const char* driver, std::uint32_t bufferFrames, std::uint32_t frequency)
{
    return deviceLatency(driver, bufferFrames, frequency, std::getenv(pulseLatencyVariable));
}


bool openDefaultDevice(MusicState& s, std::uint32_t frequency)
{
    SDL_setenv(pulseLatencyVariable, pulseLatencyMs, 0);
    // No sound library's noise on stderr while the drivers are tried; the caller says in one
    // line when none has a device.
    const QuietSoundProbe quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    s.audioSubsystem = true;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(frequency);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = deviceBufferFrames;
    want.callback = audioCallback;
    SDL_AudioSpec have;
    SDL_zero(have);
    // The rate and buffer size may follow the device (libopenmpt renders at any rate); the
    // sample format and channel count are converted by SDL if the device wants others.
    s.device = SDL_OpenAudioDevice(s.deviceName.empty() ? nullptr : s.deviceName.c_str(), 0, &want, &have,
                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (s.device == 0 || have.freq <= 0) {
        closeOutput(s);
        return false;
    }
    s.frequency = static_cast<std::uint32_t>(have.freq);
    s.output = Output::device;
    s.deviceBufferFrames = have.samples;
    const DeviceLatency latency = openDeviceLatency(SDL_GetCurrentAudioDriver(), have.samples, s.frequency);
    s.deviceQueuedFrames = s.modelQueuedFrames = latency.frames;
    s.deviceLatencyBasis = latency.basis;
    s.deviceClocked = !callbackPacedDriver(SDL_GetCurrentAudioDriver());
    s.serverReported = false;
    s.serverEstimateCount = 0;
    if (reportsToServer(SDL_GetCurrentAudioDriver()))
        s.serverWatch.start(serverAskInterval, takeServerReport);
    return true;
}

}  // namespace

std::int32_t musicInit(std::int32_t device, std::uint32_t frequency)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    static bool exitHookSet = false;
    if (!exitHookSet) {
        std::atexit(closeOutputAtExit);
        exitHookSet = true;
    }
    closeOutput(s);
    // Test-only: moves the layer's estimate of what is audible by this many milliseconds, so
    // that a sync measurement can show it sees such a shift.
    const char* offset = std::getenv("SHOW_SYNC_TEST_OFFSET_MS");
    s.testOffsetSeconds = offset != nullptr ? std::atof(offset) / 1000.0 : 0.0;
    // A module that was playing on the old output waits for musicPlay on the new one.
    {
        std::lock_guard<std::mutex> render(s.renderMutex);
        s.playing = nullptr;
    }
    if (frequency == 0)
        frequency = defaultFrequency;
    s.frequency = frequency;

    if (device == musicDefaultDevice) {
        if (!openDefaultDevice(s, frequency))
            return -1;
        // Test-only: a driver paced by its callbacks (disk) taken as one with a clock of its
        // own, so that a test can make single requests late at will.
        const char* clocked = std::getenv("SHOW_SYNC_TEST_CLOCKED");
        if (clocked != nullptr && std::strcmp(clocked, "1") == 0)
            s.deviceClocked = true;
        return 1;
    }
    if (device == musicSilentDevice) {
        try {
            s.silentThread = std::thread(silentLoop);
        } catch (...) {
            return -1;
        }
        s.output = Output::silent;
        return 1;
    }
    return -1;
}

std::uint32_t musicFrequency()
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    return s.frequency;
}

MusicHandle musicLoad(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return 0;
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    try {
        auto module = std::make_unique<Module>();
        module->mod = createQuietModule(data, size);
        if (module->mod == nullptr)
            return 0;
        openmpt_module_set_repeat_count(module->mod, 0);
        module->durationSeconds = openmpt_module_get_duration_seconds(module->mod);
        return s.modules.add(std::move(module));
    } catch (...) {
        return 0;
    }
}

bool musicStart()
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    if (s.output == Output::none)
        return false;
    if (s.started)
        return true;
    s.started = true;
    {
        // Resume where the output stopped: the audible frame goes on from there.
        std::lock_guard<std::mutex> render(s.renderMutex);
        std::lock_guard<std::mutex> timeline(s.timelineMutex);
        if (Module* m = s.playing; m != nullptr && m->frozen) {
            m->frozen = false;
            m->anchorFrame = m->frozenFrame + m->queuedFrames;
            m->anchorTime = Clock::now();
            restartCallbackHistory(*m, m->anchorTime);
        }
    }
    if (s.output == Output::device)
        SDL_PauseAudioDevice(s.device, 0);
    return true;
}

bool musicPlay(MusicHandle music)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    Module* m = s.modules.find(music);
    if (m == nullptr || s.output == Output::none)
        return false;
    std::lock_guard<std::mutex> render(s.renderMutex);
    if (s.playing == m && !m->song.ended)
        return true;
    // From the first order, with a fresh timeline.
    if (m->everPlayed)
        openmpt_module_set_position_order_row(m->mod, 0, 0);
    m->everPlayed = true;
    m->framesRendered = 0;
    m->framesHandedOut = 0;
    m->lead.clear();
    m->song = SongPosition{};
    {
        std::lock_guard<std::mutex> timeline(s.timelineMutex);
        m->timelineCount = 0;
        m->renderedLimit = 0;
        m->lastAudibleFrame = 0;
        m->queuedFrames = s.output == Output::device ? s.deviceQueuedFrames : 0;
        m->clocked = s.output == Output::device && s.deviceClocked;
        m->frozen = !s.started;
        m->frozenFrame = 0;
        // The silent device's clock starts now; the default device anchors at its next callback.
        m->anchored = s.output == Output::silent;
        m->anchorFrame = 0;
        m->anchorTime = Clock::now();
        restartCallbackHistory(*m, m->anchorTime);
    }
    if (s.output == Output::device) {
        // The device's first callback then renders only its own buffer, however busy the
        // machine, and the first frames reach the device in time.
        try {
            std::vector<TimelineEntry> entries;
            const std::uint64_t lead = renderLeadFrames(s.frequency);
            m->lead.resize(2 * lead);
            renderModule(*m, m->lead.data(), lead, s.frequency, entries);
            std::lock_guard<std::mutex> timeline(s.timelineMutex);
            publish(*m, entries);
        } catch (...) {
            // Out of memory: the callbacks render the lead as they go.
            m->lead.clear();
            m->framesRendered = 0;
            m->song = SongPosition{};
            openmpt_module_set_position_order_row(m->mod, 0, 0);
        }
    }
    s.playing = m;
    return true;
}

std::uint32_t musicGetPosition(MusicHandle music)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    Module* m = s.modules.find(music);
    if (m == nullptr)
        return 0;
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    const double ahead = s.lookAheadSeconds + s.testOffsetSeconds - s.pictureOffsetSeconds;
    m->lastAudibleFrame = std::max(m->lastAudibleFrame, audibleFrame(*m, Clock::now(), ahead, s.frequency));
    return wordAt(*m, m->lastAudibleFrame);
}

double musicSecondsUntilHeard(MusicHandle music, std::uint32_t positionWord)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    Module* m = s.modules.find(music);
    if (m == nullptr)
        return 0.0;
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    if (!m->anchored || m->frozen || m->timelineCount == 0)
        return 0.0;
    // The row is first reported at the end of the first block of its newest run of entries.
    const std::size_t kept = std::min(m->timelineCount, timelineEntries);
    std::size_t index = m->timelineCount;
    bool found = false;
    std::uint64_t heardFrame = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        --index;
        const TimelineEntry& entry = m->timeline[index % timelineEntries];
        if (entry.word == positionWord) {
            found = true;
            heardFrame = entry.endFrame;
        } else if (found) {
            break;
        }
    }
    if (!found)
        return 0.0;
    const double audible = anchoredFrame(*m, Clock::now(), 0.0, s.frequency);
    return (double(heardFrame) - audible) / s.frequency - s.testOffsetSeconds + s.pictureOffsetSeconds;
}

void musicPause(bool paused)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    std::lock_guard<std::mutex> render(s.renderMutex);
    if (s.pauseWanted == paused)
        return;
    s.pauseWanted = paused;
    Module* m = s.playing;
    if (m == nullptr || s.output != Output::silent)
        return;
    // No device: the position holds at once, and goes on from there at once.
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    const Clock::time_point now = Clock::now();
    if (paused) {
        m->holdFrame = audibleFrame(*m, now, 0.0, s.frequency);
        m->holding = true;
        m->frozenFrame = m->holdFrame;
        m->frozen = true;
    } else if (m->frozen && s.started) {
        m->frozen = false;
        m->anchorFrame = m->frozenFrame;
        m->anchorTime = now;
        m->holding = false;
    }
}

bool musicHeld(MusicHandle music)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    Module* m = s.modules.find(music);
    if (m == nullptr)
        return false;
    std::lock_guard<std::mutex> render(s.renderMutex);
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    if (!m->holding)
        return false;
    const double ahead = s.lookAheadSeconds + s.testOffsetSeconds - s.pictureOffsetSeconds;
    const double reached = anchoredFrame(*m, Clock::now(), ahead, s.frequency);
    // Paused, the position holds once the end of the sound is reached; resumed, until the sound
    // after it is.
    const bool resumed = !s.pauseWanted && !m->paused;
    if (resumed && m->anchored && reached > double(m->holdFrame)) {
        m->holding = false;
        return false;
    }
    return s.pauseWanted ? reached >= double(m->holdFrame) : true;
}

void musicSetVolume(double gain)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    std::lock_guard<std::mutex> render(s.renderMutex);
    s.gain = static_cast<float>(std::clamp(gain, 0.0, 2.0));
    if (s.output != Output::device)
        s.gainHandedOut = s.gain;
}

bool musicListDevices(void (*each)(const char* name, void* context), void* context)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    const QuietSoundProbe quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0); name != nullptr)
            each(name, context);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count >= 0;
}

void musicUseDevice(const char* name)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    s.deviceName = name != nullptr ? name : "";
}

void musicSetPictureOffset(double seconds)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    s.pictureOffsetSeconds = seconds;
}

void musicSetLookAhead(double seconds)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    s.lookAheadSeconds = std::clamp(seconds, 0.0, renderLeadSeconds);
}

MusicOutputReport musicOutputReport()
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    MusicOutputReport report;
    if (s.output == Output::silent) {
        report.driver = "silent";
        report.basis = "none: no sound, the music's clock only";
    } else if (s.output == Output::device) {
        const char* driver = SDL_GetCurrentAudioDriver();
        report.driver = driver != nullptr ? driver : "unknown";
        report.bufferFrames = s.deviceBufferFrames;
        report.modelSeconds = double(s.modelQueuedFrames) / s.frequency;
        std::lock_guard<std::mutex> timeline(s.timelineMutex);
        report.latencySeconds = double(s.deviceQueuedFrames) / s.frequency;
        report.basis = s.deviceLatencyBasis;
        const ServerWatchState watch = s.serverWatch.state();
        report.server = !reportsToServer(driver)                   ? "not asked"
                        : watch == ServerWatchState::reporting ? "reporting"
                        : watch == ServerWatchState::noLibrary ? "no client library"
                        : watch == ServerWatchState::noServer  ? "no server"
                        : watch == ServerWatchState::noStream  ? "no stream of the show"
                        : watch == ServerWatchState::noFigure  ? "no latency for the show's stream"
                                                               : "not answered yet";
        if (s.serverReported) {
            report.serverBufferSeconds = s.lastServerReport.bufferSeconds;
            report.serverSinkSeconds = s.lastServerReport.sinkSeconds;
        }
    }
    return report;
}

bool musicSeek(MusicHandle music, double seconds)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    Module* m = s.modules.find(music);
    std::lock_guard<std::mutex> render(s.renderMutex);
    if (m == nullptr || s.playing != m)
        return false;
    seekModule(m->mod, s.frequency, seconds);
    m->song = SongPosition{};
    const std::uint32_t word = positionWord(openmpt_module_get_current_order(m->mod),
                                            openmpt_module_get_current_row(m->mod));
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    // What was rendered ahead of the output is of the old place: dropped, and rendered afresh
    // from the new one. The default device still plays what it has been handed; the silent
    // device has played up to the audible frame.
    const std::uint64_t audible = audibleFrame(*m, Clock::now(), 0.0, s.frequency);
    const std::uint64_t kept = s.output == Output::device ? m->framesHandedOut : audible;
    m->lead.clear();
    m->framesRendered = std::max(kept, audible);
    if (s.output == Output::device)
        m->framesHandedOut = m->framesRendered;
    // From the audible frame on the position is the new place: the old one never comes back,
    // and until the new sound is heard (a device's queue) the position holds there. No frame
    // before it is asked for again.
    m->timelineCount = 0;
    m->timeline[m->timelineCount++] = {audible, word};
    m->renderedLimit = audible;
    m->lastAudibleFrame = std::min(m->lastAudibleFrame, audible);
    try {
        std::vector<TimelineEntry> entries;
        const std::uint64_t lead = renderLeadFrames(s.frequency);
        m->lead.resize(2 * lead);
        renderModule(*m, m->lead.data(), lead, s.frequency, entries);
        if (s.output == Output::silent)
            m->lead.clear();  // played by nobody: only its timeline counts
        publish(*m, entries);
    } catch (...) {
        // Out of memory: the output renders the new place as it goes.
        m->lead.clear();
    }
    return true;
}

void musicStop()
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    if (!s.started)
        return;
    s.started = false;
    if (s.output == Output::device)
        SDL_PauseAudioDevice(s.device, 1);  // no callback runs after this returns
    std::lock_guard<std::mutex> render(s.renderMutex);
    std::lock_guard<std::mutex> timeline(s.timelineMutex);
    if (Module* m = s.playing; m != nullptr && !m->frozen) {
        m->frozenFrame = audibleFrame(*m, Clock::now(), 0.0, s.frequency);
        m->frozen = true;
    }
}

void musicFree(MusicHandle music)
{
    MusicState& s = state();
    std::lock_guard<std::mutex> api(s.apiMutex);
    Module* m = s.modules.find(music);
    if (m == nullptr)
        return;
    {
        // Off the output first: after this no render touches the module.
        std::lock_guard<std::mutex> render(s.renderMutex);
        if (s.playing == m)
            s.playing = nullptr;
    }
    s.modules.take(music);
}
