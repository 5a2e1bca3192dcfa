// Where a module stands at every moment of its song, found without playing it: a copy of the
// module is rendered quickly into a scratch buffer, and every change of order or row is noted
// with its time. Used to start the show part-way: the scenes are brought to a moment by running
// their frames on these positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SongTimeline {
    struct Change {
        double seconds;
        std::uint32_t word;  // order in the low 16 bits, row in the high 16
    };
    std::vector<Change> changes;  // in time order; the first at 0 s
    double lengthSeconds = 0.0;   // up to where the song was followed
};

// Follows the module in `data` from its start for `untilSeconds` (or to its end, whichever comes
// first), timed as it plays at `frequency` samples a second. The position is looked at every
// `blockFrames` samples (0: about every millisecond), and a change is timed at the end of the
// block it is seen in: in blocks of one video frame's samples, the position at a frame's moment
// is exactly the one a player reports when it has rendered the sound up to that frame. False
// when the bytes are not a module the player can read.
bool buildSongTimeline(const void* data, std::size_t size, double untilSeconds,
                       std::uint32_t frequency, SongTimeline* timeline,
                       std::size_t blockFrames = 0);
// The position word `seconds` after the start; the song's last position after its end.
std::uint32_t songPositionAt(const SongTimeline& timeline, double seconds);
// When the song first reaches `order` at a row of `row` or later; negative when it never does.
double songSecondsAt(const SongTimeline& timeline, std::uint32_t order, std::uint32_t row);
