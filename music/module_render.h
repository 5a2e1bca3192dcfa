// Making and rendering a module with libopenmpt, shared by the music backends that use it.
#pragma once

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "music/song_position.h"

// Frames per render block. The player's position is sampled after every block (2.9 ms at
// 44.1 kHz), so a row change is seen at most that much after its first sample.
constexpr std::size_t renderBlockFrames = 128;

// Holds one module and destroys it with itself.
struct OwnedModule {
    openmpt_module* mod = nullptr;

    OwnedModule() = default;
    OwnedModule(const OwnedModule&) = delete;
    OwnedModule& operator=(const OwnedModule&) = delete;
    ~OwnedModule()
    {
        if (mod != nullptr)
            openmpt_module_destroy(mod);
    }
};

// A module read from memory with the library's log and error reports silenced; null when the
// bytes are not a module it can play.
inline openmpt_module* createQuietModule(const void* data, std::size_t size)
{
    return openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                              openmpt_error_func_ignore, nullptr, nullptr, nullptr,
                                              nullptr);
}

// Moves `mod` to `seconds` from the start of its song, as it plays at `frequency`. The library
// itself goes to the first row that starts at or after the moment asked for, up to a whole row
// late; so the module is put on a row at or before it and played silently up to the moment.
// Notes still sounding from earlier rows are picked up part-way (the library's sample sync).
inline void seekModule(openmpt_module* mod, std::uint32_t frequency, double seconds)
{
    constexpr std::size_t scratchFrames = 256;
    float scratch[2 * scratchFrames];
    const auto rate = static_cast<std::int32_t>(frequency);
    openmpt_module_ctl_set_boolean(mod, "seek.sync_samples", 1);
    // Rows are timed at the rate of the last read: an empty read sets it.
    openmpt_module_read_interleaved_float_stereo(mod, rate, 0, scratch);
    double landed = openmpt_module_set_position_seconds(mod, seconds);
    for (double back = 0.25; landed > seconds && back < 1000.0; back *= 2.0)
        landed = openmpt_module_set_position_seconds(mod, std::max(0.0, seconds - back));
    if (!(landed < seconds))
        return;
    auto frames = static_cast<std::uint64_t>((seconds - landed) * frequency + 0.5);
    while (frames > 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, scratchFrames));
        if (openmpt_module_read_interleaved_float_stereo(mod, rate, count, scratch) == 0)
            break;
        frames -= count;
    }
}

// Renders `frames` frames of `mod` into `out` (interleaved stereo floats) in blocks, silence
// after the song's end, adding them to `framesRendered`. After each block the player's position
// goes through `song`; for every real position onPosition(framesRendered, word) is called.
template <typename OnPosition>
void renderInBlocks(openmpt_module* mod, std::uint32_t frequency, double songSeconds, float* out,
                    std::size_t frames, std::uint64_t& framesRendered, SongPosition& song,
                    OnPosition onPosition)
{
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t count = std::min(renderBlockFrames, frames - done);
        float* block = out + 2 * done;
        const std::size_t got = openmpt_module_read_interleaved_float_stereo(
            mod, static_cast<std::int32_t>(frequency), count, block);
        if (got < count)
            std::memset(block + 2 * got, 0, (count - got) * 2 * sizeof(float));
        framesRendered += count;
        done += count;
        if (song.ended)
            continue;
        const std::uint32_t word = positionWord(openmpt_module_get_current_order(mod),
                                                openmpt_module_get_current_row(mod));
        if (song.follow(got == count, word, double(framesRendered), songSeconds * double(frequency)))
            onPosition(framesRendered, word);
    }
}
