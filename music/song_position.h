// Follows the position a module player reports block by block, and tells the end of the song
// apart from a real position. The player reports order 0, row 0 once a song has ended (during
// its fade-out and after), exactly as at the start; the last real position is kept instead.
// Shared by the music backends that render with the player.
#pragma once

#include <cstdint>

// The position word: order in the low 16 bits, row in the high 16.
inline std::uint32_t positionWord(std::int32_t order, std::int32_t row)
{
    const std::uint32_t o = order < 0 ? 0u : static_cast<std::uint32_t>(order) & 0xFFFFu;
    const std::uint32_t r = row < 0 ? 0u : static_cast<std::uint32_t>(row) & 0xFFFFu;
    return o | r << 16;
}

struct SongPosition {
    bool ended = false;       // the song has played its last row
    bool progressed = false;  // a position other than order 0, row 0 has been seen
    std::uint32_t lastWord = 0;

    // After one rendered block: `complete` is false when the player gave fewer frames than
    // asked (the song is over). Returns true when `word` is a real position, now lastWord.
    bool follow(bool complete, std::uint32_t word, double framesRendered, double songFrames)
    {
        if (ended)
            return false;
        // Order 0, row 0 after the song has moved on is its end, except for a jump back to the
        // start of the first pattern (a pattern loop) while the song is still in its first order
        // and short of its length.
        if (!complete ||
            (word == 0 && progressed && ((lastWord & 0xFFFFu) != 0 || framesRendered >= songFrames))) {
            ended = true;
            return false;
        }
        if (word != 0)
            progressed = true;
        lastWord = word;
        return true;
    }
};
