// The music layer for off-line rendering, on libopenmpt: no sound device, no thread, no clock.
// The playing module advances only inside offlineMusicRender, called by a program that renders
// the show frame by frame; the position word is taken after every small block, so what
// musicGetPosition reports is the order and row at the last sample rendered.
//
// libopenmpt reports order 0, row 0 once a song has ended (through its fade-out and after). As
// in the real layer, that is recognised as the end and the position then holds the song's last
// row; the samples of the fade-out are still rendered, and silence after them.
#include "music/module_render.h"
#include "music/module_table.h"
#include "music/music.h"
#include "music/offline.h"
#include "music/output_report.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t defaultFrequency = 44100;

struct Module : OwnedModule {
    double durationSeconds = 0.0;
    std::vector<double> orderSeconds;  // start of each order, from a probe of a second copy

    std::uint64_t framesRendered = 0;
    SongPosition song;  // the last real position, and whether the song has ended
    bool everPlayed = false;
};

bool deviceOpen = false;
bool started = false;
std::uint32_t frequency = defaultFrequency;
std::uint32_t forcedFrequency = 0;  // offlineMusicSetFrequency: 0, musicInit's rate
ModuleTable<Module> modules;
Module* playing = nullptr;

// Seeks a second copy of the module to every order in turn: the start times come from the
// library's own timing of the song, and the copy that plays is never moved.
std::vector<double> probeOrderSeconds(const void* data, std::size_t size)
{
    std::vector<double> seconds;
    openmpt_module* probe = createQuietModule(data, size);
    if (probe == nullptr)
        return seconds;
    const std::int32_t orders = openmpt_module_get_num_orders(probe);
    for (std::int32_t order = 0; order < orders; ++order)
        seconds.push_back(openmpt_module_set_position_order_row(probe, order, 0));
    openmpt_module_destroy(probe);
    return seconds;
}

void renderModule(Module& m, float* out, std::size_t frames)
{
    renderInBlocks(m.mod, frequency, m.durationSeconds, out, frames, m.framesRendered, m.song,
                   [](std::uint64_t, std::uint32_t) {});
}

}  // namespace

// --- music layer --------------------------------------------------------------------------------
std::int32_t musicInit(std::int32_t device, std::uint32_t rate)
{
    if (device != musicDefaultDevice && device != musicSilentDevice)
        return -1;
    frequency = forcedFrequency != 0 ? forcedFrequency : rate == 0 ? defaultFrequency : rate;
    deviceOpen = true;
    started = false;
    playing = nullptr;
    return 1;
}

std::uint32_t musicFrequency()
{
    return frequency;
}

MusicHandle musicLoad(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return 0;
    try {
        auto module = std::make_unique<Module>();
        module->mod = createQuietModule(data, size);
        if (module->mod == nullptr)
            return 0;
        openmpt_module_set_repeat_count(module->mod, 0);
        module->durationSeconds = openmpt_module_get_duration_seconds(module->mod);
        module->orderSeconds = probeOrderSeconds(data, size);
        return modules.add(std::move(module));
    } catch (...) {
        return 0;
    }
}

bool musicStart()
{
    if (!deviceOpen)
        return false;
    started = true;
    return true;
}

bool musicPlay(MusicHandle music)
{
    Module* m = modules.find(music);
    if (m == nullptr || !deviceOpen)
        return false;
    if (playing == m && !m->song.ended)
        return true;
    if (m->everPlayed)
        openmpt_module_set_position_order_row(m->mod, 0, 0);
    m->everPlayed = true;
    m->framesRendered = 0;
    m->song = SongPosition{};
    playing = m;
    return true;
}

std::uint32_t musicGetPosition(MusicHandle music)
{
    const Module* m = modules.find(music);
    return m == nullptr ? 0 : m->song.lastWord;
}

// The position is the one at the last sample rendered, which is where the picture is drawn.
void musicSetLookAhead(double) {}

double musicSecondsUntilHeard(MusicHandle, std::uint32_t)
{
    return 0.0;
}

MusicOutputReport musicOutputReport()
{
    MusicOutputReport report;
    report.driver = "none";
    report.basis = "no device: the music is rendered as asked";
    return report;
}

bool musicSeek(MusicHandle music, double seconds)
{
    Module* m = modules.find(music);
    if (m == nullptr || m != playing)
        return false;
    seekModule(m->mod, frequency, seconds);
    m->song = SongPosition{};
    return true;
}

void musicStop()
{
    started = false;
}

// Off line nothing is paused or turned down: every frame's sound is rendered as it is.
void musicPause(bool) {}

bool musicHeld(MusicHandle)
{
    return false;
}

void musicSetVolume(double) {}

void musicSetPictureOffset(double) {}

void musicFree(MusicHandle music)
{
    const std::unique_ptr<Module> m = modules.take(music);
    if (m != nullptr && playing == m.get())
        playing = nullptr;
}

// --- controls -------------------------------------------------------------------------------
void offlineMusicSetFrequency(std::uint32_t rate)
{
    forcedFrequency = rate;
}

std::uint32_t offlineMusicFrequency()
{
    return frequency;
}

double offlineMusicDurationSeconds()
{
    return playing == nullptr ? 0.0 : playing->durationSeconds;
}

double offlineMusicOrderSeconds(int order)
{
    if (playing == nullptr || order < 0 ||
        static_cast<std::size_t>(order) >= playing->orderSeconds.size())
        return -1.0;
    return playing->orderSeconds[static_cast<std::size_t>(order)];
}

void offlineMusicRender(float* out, std::size_t frames)
{
    if (playing == nullptr || !started) {
        std::memset(out, 0, frames * 2 * sizeof(float));
        return;
    }
    renderModule(*playing, out, frames);
}

std::uint64_t offlineMusicFramesRendered()
{
    return playing == nullptr ? 0 : playing->framesRendered;
}

bool offlineMusicEnded()
{
    return playing != nullptr && playing->song.ended;
}

bool musicListDevices(void (*)(const char*, void*), void*)
{
    return false;
}

void musicUseDevice(const char*) {}
