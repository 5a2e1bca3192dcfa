// The song's time as it is played: the positions followed ahead of time and a jump part-way both
// keep the time the off-line music layer plays the show's module at, at the rates a device may
// give (the player's ticks last a whole number of samples, so the time of a late order differs
// by tenths of a second between rates).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/assets.h"
#include "music/music.h"
#include "music/offline.h"
#include "music/song_timeline.h"

namespace {

std::vector<unsigned char> showModule()
{
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(SHOW_DATA_DIR), 0);
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    EXPECT_EQ(chdir(previous), 0);
    std::vector<unsigned char> bytes(data, data + (data != nullptr ? size : 0));
    std::free(data);
    return bytes;
}

constexpr std::uint32_t lateOrders[] = {4, 6, 8};
constexpr std::size_t block = 32;

// The module played from its start at `rate`: the sound, and the frame each late order starts on.
struct Played {
    std::vector<float> samples;  // interleaved stereo
    std::vector<std::size_t> orderStarts;
};

Played playFromStart(const std::vector<unsigned char>& module, std::uint32_t rate, double seconds)
{
    Played p;
    EXPECT_EQ(musicInit(musicSilentDevice, rate), 1);
    const MusicHandle handle = musicLoad(module.data(), module.size());
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(handle));
    p.orderStarts.assign(std::size(lateOrders), 0);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    p.samples.resize(2 * frames);
    for (std::size_t done = 0; done + block <= frames; done += block) {
        offlineMusicRender(p.samples.data() + 2 * done, block);
        const std::uint32_t order = musicGetPosition(handle) & 0xFFFFu;
        for (std::size_t k = 0; k < std::size(lateOrders); ++k)
            if (p.orderStarts[k] == 0 && order == lateOrders[k])
                p.orderStarts[k] = done + block;
    }
    musicStop();
    musicFree(handle);
    return p;
}

// Where `piece` lies in `song` (frames), searched within `range` frames of `around`: the lag of
// the highest correlation of the left channel.
long findIn(const std::vector<float>& song, const std::vector<float>& piece, long around, long range)
{
    const std::size_t n = piece.size() / 2;
    long best = -1;
    double bestScore = -2.0;
    for (long at = std::max(0L, around - range); at <= around + range; ++at) {
        if (static_cast<std::size_t>(at) + n > song.size() / 2)
            break;
        double dot = 0.0, a = 0.0, b = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = piece[2 * k], y = song[2 * (at + k)];
            dot += x * y;
            a += x * x;
            b += y * y;
        }
        const double score = a > 0.0 && b > 0.0 ? dot / std::sqrt(a * b) : -2.0;
        if (score > bestScore) {
            bestScore = score;
            best = at;
        }
    }
    return best;
}

}  // namespace

TEST(SongTime, FollowedPositionsAndAJumpKeepTheTimeTheSongIsPlayedAt)
{
    const std::vector<unsigned char> module = showModule();
    ASSERT_FALSE(module.empty());
    for (const std::uint32_t rate : {44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const Played played = playFromStart(module, rate, 72.0);
        SongTimeline timeline;
        ASSERT_TRUE(buildSongTimeline(module.data(), module.size(), 72.0, rate, &timeline));
        for (std::size_t k = 0; k < std::size(lateOrders); ++k) {
            SCOPED_TRACE(lateOrders[k]);
            ASSERT_GT(played.orderStarts[k], 0u);
            const double heard = double(played.orderStarts[k]) / rate;
            // Both are found at most a block (or a millisecond) after the order begins.
            EXPECT_NEAR(songSecondsAt(timeline, lateOrders[k], 0), heard, 0.002);
        }

        // A jump to the middle of a row: the sound from there is the song's sound from there.
        const double jumpTo = double(played.orderStarts[1]) / rate + 0.05;
        ASSERT_EQ(musicInit(musicSilentDevice, rate), 1);
        const MusicHandle handle = musicLoad(module.data(), module.size());
        ASSERT_TRUE(musicStart());
        ASSERT_TRUE(musicPlay(handle));
        ASSERT_TRUE(musicSeek(handle, jumpTo));
        std::vector<float> after(2 * (rate / 10));
        offlineMusicRender(after.data(), rate / 10);
        EXPECT_EQ(musicGetPosition(handle), songPositionAt(timeline, jumpTo + 0.1));
        musicStop();
        musicFree(handle);
        const auto expected = static_cast<long>(jumpTo * rate);
        const long found = findIn(played.samples, after, expected, rate / 5);
        EXPECT_NEAR(double(found - expected) / rate, 0.0, 0.001) << "heard from " << double(found) / rate << " s";
    }
}

// Followed one video frame's samples at a time, the song gives at each frame's moment the
// position the off-line layer reports once it has rendered the sound up to that frame (what an
// off-line render's frame reads), to the song's end and past it.
TEST(SongTime, FollowedFrameByFrameTheTimelineIsTheOfflinePositionOfEveryFrame)
{
    const std::vector<unsigned char> module = showModule();
    ASSERT_FALSE(module.empty());
    constexpr std::uint32_t rate = 44100, fps = 60;
    ASSERT_EQ(musicInit(musicSilentDevice, rate), 1);
    const MusicHandle handle = musicLoad(module.data(), module.size());
    ASSERT_TRUE(musicStart());
    ASSERT_TRUE(musicPlay(handle));
    const double seconds = offlineMusicDurationSeconds() + 2.0;
    SongTimeline timeline;
    ASSERT_TRUE(buildSongTimeline(module.data(), module.size(), seconds, rate, &timeline, rate / fps));
    std::vector<float> sound(2 * (rate / fps));
    const auto frames = static_cast<std::uint64_t>(seconds * fps);
    std::uint64_t mismatches = 0, rowsSeen = 0;
    std::uint32_t last = 0;
    for (std::uint64_t k = 0; k <= frames; ++k) {
        const std::uint32_t played = musicGetPosition(handle);
        const std::uint32_t followed = songPositionAt(timeline, double(k) / fps);
        if (played != followed && mismatches++ < 5)
            ADD_FAILURE() << "frame " << k << ": played order " << (played & 0xFFFFu) << " row "
                          << (played >> 16) << ", followed order " << (followed & 0xFFFFu)
                          << " row " << (followed >> 16);
        rowsSeen += played != last;
        last = played;
        offlineMusicRender(sound.data(), rate / fps);
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(rowsSeen, 500u) << "the song was followed through its rows";
    musicStop();
    musicFree(handle);
}
