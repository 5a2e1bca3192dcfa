// The music layer in the browser: the same interface as music/openmpt_music.cpp, with the sound
// made off the page's thread. A Web Worker renders the module (music/web_render.cpp) and feeds
// the show's AudioWorkletProcessor (music/web_worklet.js) directly; this side, on the page's
// thread, only gives orders and reads what they report (music/web_audio.js), whenever it runs:
//   - the worker's timeline entries {frame at the end of a block, position word} and how far it
//     has rendered, as the native layer's render side publishes them;
//   - the worklet's stamps: which frame of the play went out at which frame of the audio
//     context's clock, and whether it went on from there.
// The frame audible at a moment is the newest stamp's line at the frame of the context's clock
// at the ear then (the context's output timestamp), never past what has been rendered and never
// backwards. Each play and each seek is a new generation, its frames counted from 0; what the
// worker and the worklet report of an older one is dropped.
//
// The silent device has no context: the worker still renders (for the timeline only, its sound
// dropped) ahead of a clock this side keeps on the page's steady clock, told to it at every
// position query. A browser without an AudioWorklet (the page served over plain HTTP from
// another host than this one: the worklet needs a secure context) plays the chunks as buffers
// scheduled on the context's clock from the page's thread instead (music/web_audio.js), with
// stamps of the same kind; one without Web Audio or Web Workers has no default device here, and
// the show plays on the silent one.
//
// libopenmpt is used on this side only to check a module as it is loaded and to find where a
// seek lands; the page's thread never renders.
#include "music/module_render.h"
#include "music/module_table.h"
#include "music/music.h"
#include "music/output_report.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

extern "C" {
// music/web_audio.js
int showAudioOpen(int silent, double leadSeconds);
int showAudioStatus();
double showAudioRate();
void showAudioSetRate(double rate);
void showAudioLoad(int id, const void* data, int size);
void showAudioFree(int id);
void showAudioPlay(int id, int gen, double seconds);
void showAudioRun(int run, int seq);
void showAudioUsed(int gen, double frame);
void showAudioGain(double gain);
void showAudioPause(int paused);
int showAudioTake(double* out, int capacity);
double showAudioEarFrame(double ahead);
double showAudioLatency();
double showAudioUnderrun();
int showAudioScheduled();
void showAudioClose();
}

namespace {

constexpr std::uint32_t defaultFrequency = 44100;
// The worker renders this far ahead of what has been played: what a stall of the worker (not
// of the page) may last without a gap, and more than the look-ahead honoured.
constexpr double renderLeadSeconds = 0.5;
constexpr double lookAheadLimitSeconds = 0.25;
// The longest the output may take to set up (the worker's WebAssembly compiled on a busy
// machine), in ms.
constexpr int openTimeoutMs = 20000;
// Entries kept: 4096 blocks (11 s at 48 kHz), far more than is rendered ahead.
constexpr std::size_t timelineEntries = 4096;
constexpr std::size_t stampsKept = 8;
constexpr double runFlag = 1099511627776.0;  // 2^40: a stamp's "goes on from here"

struct TimelineEntry {
    std::uint64_t endFrame = 0;
    std::uint32_t word = 0;
};

struct Stamp {
    double ctx = 0.0;
    double frame = 0.0;
    bool run = false;
};

struct Module : OwnedModule {
    int id = 0;
};

enum class Output { none, worklet, silent };

struct MusicState {
    Output output = Output::none;
    bool started = false;
    std::uint32_t frequency = defaultFrequency;
    double lookAheadSeconds = 0.0;
    double testOffsetSeconds = 0.0;  // SHOW_SYNC_TEST_OFFSET_MS
    double pictureOffsetSeconds = 0.0;  // musicSetPictureOffset: positive, the picture later
    double gain = 1.0;                  // musicSetVolume
    ModuleTable<Module> modules;
    Module* playing = nullptr;

    // The play: generation, the run orders' sequence, the timeline and the stamps.
    int gen = 0;
    int seq = 0;
    std::array<TimelineEntry, timelineEntries> timeline{};
    std::size_t timelineCount = 0;
    std::uint64_t renderedLimit = 0;
    std::array<Stamp, stampsKept> stamps{};
    std::size_t stampCount = 0;
    std::uint64_t holdFrame = 0;  // audible until the first stamp is at the ear
    bool frozen = true;
    std::uint64_t frozenFrame = 0;
    std::uint64_t lastAudibleFrame = 0;
    double usedTold = -1.0;  // silent device: the frame last told to the worker

    // The viewer's pause. Asked (pauseWanted), the output fades out and reports the frame it
    // holds at (pauseFrame, pauseKnown); the position holds from when that frame is at the ear.
    // Resumed, it holds (holding) until the sound after it is.
    bool pauseWanted = false;
    bool pauseKnown = false;
    bool holding = false;
    std::uint64_t pauseFrame = 0;
};

MusicState& state()
{
    static MusicState* instance = new MusicState;
    return *instance;
}

void addStamp(MusicState& s, double ctx, double frame, bool run)
{
    s.stamps[s.stampCount++ % stampsKept] = {ctx, frame, run};
}

// What the worker and the worklet reported since the last call.
void takeReports(MusicState& s)
{
    constexpr int batch = 256;
    static double records[batch * 5];
    for (;;) {
        const int count = showAudioTake(records, batch);
        for (int i = 0; i < count; ++i) {
            const double* r = records + 5 * i;
            if (int(r[1]) != s.gen)
                continue;
            if (r[0] == 1) {
                s.timeline[s.timelineCount++ % timelineEntries] = {std::uint64_t(r[2]), std::uint32_t(r[3])};
            } else if (r[0] == 2) {
                s.renderedLimit = std::max(s.renderedLimit, std::uint64_t(r[2]));
            } else if (r[0] == 3 && int(r[2]) == s.seq && s.output == Output::worklet) {
                const bool run = r[4] >= runFlag;
                addStamp(s, r[3], run ? r[4] - runFlag : r[4], run);
            } else if (r[0] == 4 && int(r[2]) == s.seq && s.output == Output::worklet) {
                addStamp(s, r[3], r[4], false);
                if (s.pauseWanted) {
                    s.pauseKnown = true;
                    s.pauseFrame = std::uint64_t(r[4]);
                }
            }
        }
        if (count < batch)
            return;
    }
}

// The play's frame at the ear `ahead` seconds from now, unbounded (negative before the play's
// first frame is heard); NaN while nothing is known.
double earFrame(const MusicState& s, double ahead)
{
    if (s.stampCount == 0)
        return NAN;
    const double ear = showAudioEarFrame(ahead);
    if (!std::isfinite(ear))
        return NAN;
    const std::size_t kept = std::min(s.stampCount, stampsKept);
    for (std::size_t i = 1; i <= kept; ++i) {
        const Stamp& stamp = s.stamps[(s.stampCount - i) % stampsKept];
        if (stamp.ctx <= ear || i == kept)
            return stamp.run ? stamp.frame + (ear - stamp.ctx) : std::min(stamp.frame, stamp.frame + (ear - stamp.ctx));
    }
    return NAN;
}

std::uint64_t audibleFrame(const MusicState& s, double ahead)
{
    std::uint64_t frame = s.frozen ? s.frozenFrame : s.holdFrame;
    if (!s.frozen) {
        const double reached = earFrame(s, ahead);
        if (std::isfinite(reached))
            frame = std::max<std::uint64_t>(s.holdFrame, reached <= 0.0 ? 0 : std::uint64_t(reached));
    }
    return std::min(frame, s.renderedLimit);
}

std::uint32_t wordAt(const MusicState& s, std::uint64_t frame)
{
    if (s.timelineCount == 0)
        return 0;
    const std::size_t kept = std::min(s.timelineCount, timelineEntries);
    std::size_t index = s.timelineCount;
    for (std::size_t i = 0; i < kept; ++i) {
        --index;
        const TimelineEntry& entry = s.timeline[index % timelineEntries];
        if (entry.endFrame <= frame)
            return entry.word;
    }
    if (s.timelineCount <= timelineEntries)
        return 0;
    return s.timeline[index % timelineEntries].word;
}

// A silent play's stamp: its frame goes on from here on the page's clock (or stops).
void silentStamp(MusicState& s, std::uint64_t frame, bool run)
{
    if (s.output == Output::silent)
        addStamp(s, showAudioEarFrame(0.0), double(frame), run);
}

// A new generation of the play of `m`: from its start (seconds < 0) or from `seconds`, the
// first entry `firstWord` at frame 0.
void newPlay(MusicState& s, Module& m, double seconds, std::uint32_t firstWord)
{
    s.gen += 1;
    s.timelineCount = 0;
    if (seconds >= 0.0)
        s.timeline[s.timelineCount++] = {0, firstWord};
    s.renderedLimit = 0;
    s.stampCount = 0;
    s.holdFrame = 0;
    s.frozenFrame = 0;
    s.lastAudibleFrame = 0;
    s.usedTold = -1.0;
    s.pauseKnown = false;
    s.holding = s.pauseWanted;
    s.playing = &m;
    showAudioPlay(m.id, s.gen, seconds);
    if (!s.frozen)
        silentStamp(s, 0, true);
}

void closeOutput(MusicState& s)
{
    if (s.output != Output::none)
        showAudioClose();
    s.output = Output::none;
    s.started = false;
    s.frozen = true;
    s.pauseWanted = false;
    s.holding = false;
    s.playing = nullptr;
}

bool openOutput(MusicState& s, bool silent)
{
    if (showAudioOpen(silent ? 1 : 0, renderLeadSeconds) < 0)
        return false;
    // Until the worklet's code and the worker's WebAssembly are in (behind the start screen).
    for (int waited = 0; showAudioStatus() == 0 && waited < openTimeoutMs; waited += 5)
        emscripten_sleep(5);
    if (showAudioStatus() != 1) {
        showAudioClose();
        return false;
    }
    return true;
}

// How far ahead of what is heard now a picture drawn now shows: the look-ahead, less the
// viewer's offset (a later picture shows an earlier moment).
double pictureAhead(const MusicState& s)
{
    return s.lookAheadSeconds + s.testOffsetSeconds - s.pictureOffsetSeconds;
}

}  // namespace

std::int32_t musicInit(std::int32_t device, std::uint32_t frequency)
{
    MusicState& s = state();
    closeOutput(s);
    const char* offset = std::getenv("SHOW_SYNC_TEST_OFFSET_MS");
    s.testOffsetSeconds = offset != nullptr ? std::atof(offset) / 1000.0 : 0.0;
    s.frequency = frequency == 0 ? defaultFrequency : frequency;
    if (device != musicDefaultDevice && device != musicSilentDevice)
        return -1;
    const bool silent = device == musicSilentDevice;
    if (!openOutput(s, silent))
        return -1;
    if (silent)
        showAudioSetRate(s.frequency);
    else
        s.frequency = static_cast<std::uint32_t>(showAudioRate());
    s.output = silent ? Output::silent : Output::worklet;
    if (!silent && s.gain != 1.0)
        showAudioGain(s.gain);
    return 1;
}

std::uint32_t musicFrequency()
{
    return state().frequency;
}

MusicHandle musicLoad(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return 0;
    MusicState& s = state();
    auto module = std::make_unique<Module>();
    module->mod = createQuietModule(data, size);
    if (module->mod == nullptr)
        return 0;
    Module& added = *module;
    const MusicHandle handle = s.modules.add(std::move(module));
    added.id = int(handle);
    if (s.output != Output::none)
        showAudioLoad(added.id, data, int(size));
    return handle;
}

bool musicStart()
{
    MusicState& s = state();
    if (s.output == Output::none)
        return false;
    if (s.started)
        return true;
    s.started = true;
    s.frozen = false;
    s.holdFrame = s.frozenFrame;
    s.stampCount = 0;
    s.seq += 1;
    showAudioRun(1, s.seq);
    silentStamp(s, s.frozenFrame, true);
    return true;
}

bool musicPlay(MusicHandle music)
{
    MusicState& s = state();
    Module* m = s.modules.find(music);
    if (m == nullptr || s.output == Output::none)
        return false;
    newPlay(s, *m, -1.0, 0);
    return true;
}

std::uint32_t musicGetPosition(MusicHandle music)
{
    MusicState& s = state();
    Module* m = s.modules.find(music);
    if (m == nullptr || s.playing != m)
        return 0;
    takeReports(s);
    if (s.output == Output::silent && !s.frozen) {
        const double now = double(audibleFrame(s, 0.0));
        if (now - s.usedTold >= 1024.0) {
            showAudioUsed(s.gen, now);
            s.usedTold = now;
        }
    }
    const double ahead = pictureAhead(s);
    s.lastAudibleFrame = std::max(s.lastAudibleFrame, audibleFrame(s, ahead));
    return wordAt(s, s.lastAudibleFrame);
}

double musicSecondsUntilHeard(MusicHandle music, std::uint32_t positionWord)
{
    MusicState& s = state();
    Module* m = s.modules.find(music);
    if (m == nullptr || s.playing != m)
        return 0.0;
    takeReports(s);
    if (s.frozen || s.timelineCount == 0)
        return 0.0;
    const double audible = earFrame(s, 0.0);
    if (!std::isfinite(audible))
        return 0.0;
    const std::size_t kept = std::min(s.timelineCount, timelineEntries);
    std::size_t index = s.timelineCount;
    bool found = false;
    std::uint64_t heardFrame = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        --index;
        const TimelineEntry& entry = s.timeline[index % timelineEntries];
        if (entry.word == positionWord) {
            found = true;
            heardFrame = entry.endFrame;
        } else if (found) {
            break;
        }
    }
    if (!found)
        return 0.0;
    return (double(heardFrame) - audible) / s.frequency - s.testOffsetSeconds + s.pictureOffsetSeconds;
}

void musicSetLookAhead(double seconds)
{
    state().lookAheadSeconds = std::clamp(seconds, 0.0, lookAheadLimitSeconds);
}

MusicOutputReport musicOutputReport()
{
    MusicState& s = state();
    MusicOutputReport report;
    if (s.output == Output::silent) {
        report.driver = "silent";
        report.basis = "none: no sound, the music's clock only";
    } else if (s.output == Output::worklet && showAudioScheduled()) {
        report.driver = "scheduled buffers (no AudioWorklet)";
        report.bufferFrames = 2048;
        report.latencySeconds = showAudioLatency();
        report.basis = "the browser's output latency; each chunk placed by its start on the context's clock "
                       "and the context's output timestamps";
    } else if (s.output == Output::worklet) {
        report.driver = "audioworklet";
        report.bufferFrames = 128;
        report.latencySeconds = showAudioLatency();
        report.basis = "the browser's output latency; each chunk placed by the worklet's frames and the "
                       "context's output timestamps";
    }
    return report;
}

bool musicSeek(MusicHandle music, double seconds)
{
    MusicState& s = state();
    Module* m = s.modules.find(music);
    if (m == nullptr || s.playing != m)
        return false;
    seekModule(m->mod, s.frequency, seconds);
    const std::uint32_t word = positionWord(openmpt_module_get_current_order(m->mod),
                                            openmpt_module_get_current_row(m->mod));
    newPlay(s, *m, std::max(0.0, seconds), word);
    return true;
}

void musicStop()
{
    MusicState& s = state();
    if (!s.started)
        return;
    s.started = false;
    takeReports(s);
    s.frozenFrame = audibleFrame(s, 0.0);
    s.frozen = true;
    s.seq += 1;
    showAudioRun(0, s.seq);
    s.stampCount = 0;
}

void musicFree(MusicHandle music)
{
    MusicState& s = state();
    const std::unique_ptr<Module> m = s.modules.take(music);
    if (m == nullptr)
        return;
    if (s.playing == m.get())
        s.playing = nullptr;
    if (s.output != Output::none)
        showAudioFree(m->id);
}

void musicPause(bool paused)
{
    MusicState& s = state();
    if (s.pauseWanted == paused || s.output == Output::none)
        return;
    takeReports(s);
    s.pauseWanted = paused;
    if (paused) {
        s.holding = true;
        s.pauseKnown = false;
    }
    if (s.output == Output::worklet) {
        showAudioPause(paused ? 1 : 0);
        return;
    }
    // The silent device: the position holds at once, and goes on from there at once.
    if (paused) {
        s.pauseFrame = s.frozen ? s.frozenFrame : audibleFrame(s, 0.0);
        s.pauseKnown = true;
        silentStamp(s, s.pauseFrame, false);
    } else if (s.pauseKnown) {
        silentStamp(s, s.pauseFrame, true);
    }
}

bool musicHeld(MusicHandle music)
{
    MusicState& s = state();
    Module* m = s.modules.find(music);
    if (m == nullptr || s.playing != m || !s.holding)
        return false;
    takeReports(s);
    const double reached = earFrame(s, pictureAhead(s));
    if (s.pauseWanted)
        return s.pauseKnown && (!std::isfinite(reached) || reached >= double(s.pauseFrame));
    // Resumed: held until a picture drawn now would show the sound after the held frame (or at
    // once when the pause had not yet taken hold).
    if (!s.pauseKnown || (std::isfinite(reached) && reached > double(s.pauseFrame))) {
        s.holding = false;
        return false;
    }
    return true;
}

void musicSetVolume(double gain)
{
    MusicState& s = state();
    s.gain = std::clamp(gain, 0.0, 2.0);
    if (s.output == Output::worklet)
        showAudioGain(s.gain);
}

void musicSetPictureOffset(double seconds)
{
    state().pictureOffsetSeconds = seconds;
}

// The browser plays on the page's own output: none is listed or chosen.
bool musicListDevices(void (*)(const char*, void*), void*)
{
    return false;
}

void musicUseDevice(const char*) {}
