// Following a module's positions without playing it (see song_timeline.h).
#include "music/song_timeline.h"

#include <algorithm>

#include "music/module_render.h"

namespace {

// Low enough to follow a five-minute song in a fraction of a second; rows are timed by the
// player's ticks, so the positions fall within a millisecond of where playback puts them.
constexpr std::uint32_t followRate = 8000;
constexpr std::size_t followBlockFrames = 8;  // one millisecond at followRate

}  // namespace

bool buildSongTimeline(const void* data, std::size_t size, double untilSeconds,
                       SongTimeline* timeline)
{
    *timeline = SongTimeline{};
    OwnedModule module;
    module.mod = createQuietModule(data, size);
    if (module.mod == nullptr)
        return false;
    openmpt_module_set_repeat_count(module.mod, 0);
    const double songSeconds = openmpt_module_get_duration_seconds(module.mod);
    timeline->changes.push_back({0.0, 0});

    std::int16_t scratch[followBlockFrames];
    std::uint64_t frames = 0;
    SongPosition song;
    while (double(frames) / followRate < untilSeconds) {
        const std::size_t got = openmpt_module_read_mono(module.mod, std::int32_t(followRate),
                                                         followBlockFrames, scratch);
        frames += followBlockFrames;
        const std::uint32_t word = positionWord(openmpt_module_get_current_order(module.mod),
                                                openmpt_module_get_current_row(module.mod));
        const bool real =
            song.follow(got == followBlockFrames, word, double(frames), songSeconds * followRate);
        if (song.ended)
            break;
        if (real && word != timeline->changes.back().word)
            timeline->changes.push_back({double(frames) / followRate, word});
    }
    timeline->lengthSeconds = double(frames) / followRate;
    return true;
}

std::uint32_t songPositionAt(const SongTimeline& timeline, double seconds)
{
    const auto after = std::upper_bound(
        timeline.changes.begin(), timeline.changes.end(), seconds,
        [](double s, const SongTimeline::Change& change) { return s < change.seconds; });
    return after == timeline.changes.begin() ? 0 : std::prev(after)->word;
}

double songSecondsAt(const SongTimeline& timeline, std::uint32_t order, std::uint32_t row)
{
    for (const SongTimeline::Change& change : timeline.changes)
        if ((change.word & 0xFFFFu) == order && (change.word >> 16) >= row)
            return change.seconds;
    return -1.0;
}
