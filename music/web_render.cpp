// The browser's renderer: libopenmpt in a Web Worker of its own (music/web_render_worker.js
// drives it), so that the page's thread never renders sound. Built by cmake/Web.cmake as
// show-music.js and show-music.wasm. The worker holds a copy of each module the page's music
// layer loads and renders the playing one in chunks, each with the timeline entries of its
// blocks ({frame at the end of the block, position word}, as the native layer keeps them).
// Frames are counted from the start of each play (or seek): the worker's chunks, the audio
// worklet's stamps and the page's timeline all count the same way.
#include <emscripten.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "music/module_render.h"

namespace {

struct Player : OwnedModule {
    double durationSeconds = 0.0;
    std::uint64_t framesRendered = 0;
    SongPosition song;
    bool everPlayed = false;
};

std::map<int, std::unique_ptr<Player>> players;
int nextHandle = 1;
std::vector<float> interleaved;

Player* find(int handle)
{
    const auto found = players.find(handle);
    return found == players.end() ? nullptr : found->second.get();
}

}  // namespace

extern "C" {

// A copy of the module in `data`: its handle, or 0 when it cannot be played.
EMSCRIPTEN_KEEPALIVE int webRenderLoad(const void* data, int size)
{
    try {
        auto player = std::make_unique<Player>();
        player->mod = createQuietModule(data, static_cast<std::size_t>(size));
        if (player->mod == nullptr)
            return 0;
        openmpt_module_set_repeat_count(player->mod, 0);
        player->durationSeconds = openmpt_module_get_duration_seconds(player->mod);
        const int handle = nextHandle++;
        players[handle] = std::move(player);
        return handle;
    } catch (...) {
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE void webRenderFree(int handle)
{
    players.erase(handle);
}

// A new play of the module: from its first order (seconds < 0) or from `seconds` into its song,
// its frames counted from 0.
EMSCRIPTEN_KEEPALIVE int webRenderPlay(int handle, int frequency, double seconds)
{
    Player* p = find(handle);
    if (p == nullptr)
        return 0;
    try {
        if (seconds >= 0.0)
            seekModule(p->mod, static_cast<std::uint32_t>(frequency), seconds);
        else if (p->everPlayed)
            openmpt_module_set_position_order_row(p->mod, 0, 0);
    } catch (...) {
        return 0;
    }
    p->everPlayed = true;
    p->framesRendered = 0;
    p->song = SongPosition{};
    return 1;
}

// Renders the next `frames` frames into `left` and `right` (silence after the song's end) and
// writes up to `maxEntries` timeline entries into `entries` as pairs {end frame, word}. Returns
// the number of entries, or -1 when nothing could be rendered (the chunk is then silent).
EMSCRIPTEN_KEEPALIVE int webRenderChunk(int handle, int frequency, float* left, float* right,
                                        int frames, std::uint32_t* entries, int maxEntries)
{
    Player* p = find(handle);
    const std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    int written = 0;
    try {
        if (p == nullptr)
            throw 0;
        interleaved.resize(2 * count);
        renderInBlocks(p->mod, static_cast<std::uint32_t>(frequency), p->durationSeconds,
                       interleaved.data(), count, p->framesRendered, p->song,
                       [&](std::uint64_t endFrame, std::uint32_t word) {
                           if (written >= maxEntries)
                               return;
                           entries[2 * written] = static_cast<std::uint32_t>(endFrame);
                           entries[2 * written + 1] = word;
                           ++written;
                       });
    } catch (...) {
        for (std::size_t i = 0; i < count; ++i)
            left[i] = right[i] = 0.0f;
        if (p != nullptr)
            p->framesRendered += count;
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
    return written;
}

}  // extern "C"
