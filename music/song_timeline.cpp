// Following a module's positions without playing it (see song_timeline.h).
#include "music/song_timeline.h"

#include <algorithm>
#include <vector>

#include "music/module_render.h"

bool buildSongTimeline(const void* data, std::size_t size, double untilSeconds,
                       std::uint32_t frequency, SongTimeline* timeline, std::size_t blockFrames)
{
    // A tick lasts a whole number of samples, so a song's timing depends on the sample rate
    // (0.45 % shorter at 8 kHz than at 44.1 kHz for a song at 110 BPM): the song is followed at
    // the rate it is played at, in blocks of about a millisecond, with the cheapest resampler.
    const std::uint32_t followRate = std::max<std::uint32_t>(frequency, 1000);
    const std::size_t followBlockFrames = blockFrames > 0 ? blockFrames : followRate / 1000;
    *timeline = SongTimeline{};
    OwnedModule module;
    module.mod = createQuietModule(data, size);
    if (module.mod == nullptr)
        return false;
    openmpt_module_set_repeat_count(module.mod, 0);
    const double songSeconds = openmpt_module_get_duration_seconds(module.mod);
    timeline->changes.push_back({0.0, 0});

    openmpt_module_set_render_param(module.mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<std::int16_t> scratch(followBlockFrames);
    std::uint64_t frames = 0;
    SongPosition song;
    while (double(frames) / followRate < untilSeconds) {
        const std::size_t got = openmpt_module_read_mono(module.mod, std::int32_t(followRate),
                                                         followBlockFrames, scratch.data());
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
