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
