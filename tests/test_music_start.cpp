// Starting the show part-way: the --start value, and the song positions followed ahead of time
// without playing (a small ten-order module of four rows at one tick a row, 20 ms a row).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/song_timeline.h"
#include "shell/options.h"
#include "tests/support/tenordermodule.h"

namespace {

constexpr double rowSeconds = 2.5 / 125;  // speed 1 at 125 BPM
constexpr std::uint32_t rows = tenOrderRowsPerPattern;

std::uint32_t word(std::uint32_t order, std::uint32_t row)
{
    return order | row << 16;
}

}  // namespace

TEST(ShowStart, ReadsSecondsOrOrderAndRow)
{
    const struct {
        const char* text;
        bool ok;
        bool byPosition;
        double seconds;
        std::uint32_t order, row;
    } cases[] = {
        {"150", true, false, 150.0, 0, 0},
        {"0", true, false, 0.0, 0, 0},
        {"72.25", true, false, 72.25, 0, 0},
        {"7:0", true, true, 0.0, 7, 0},
        {"8:48", true, true, 0.0, 8, 48},
        {"-1", false, false, 0, 0, 0},
        {"nan", false, false, 0, 0, 0},
        {"1e9", false, false, 0, 0, 0},
        {"soon", false, false, 0, 0, 0},
        {"", false, false, 0, 0, 0},
        {"7:", false, false, 0, 0, 0},
        {":3", false, false, 0, 0, 0},
        {"7:-1", false, false, 0, 0, 0},
        {"7:3x", false, false, 0, 0, 0},
        {"70000:0", false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ShowStart start;
        ASSERT_EQ(parseShowStart(c.text, &start), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(start.byPosition, c.byPosition);
        EXPECT_EQ(start.seconds, c.seconds);
        EXPECT_EQ(start.order, c.order);
        EXPECT_EQ(start.row, c.row);
    }
}

TEST(SongTimeline, PositionsFollowTheSongWithoutPlayingIt)
{
    const std::vector<unsigned char> module = tenOrderModule(Ending::plain, 125);
    SongTimeline timeline;
    ASSERT_TRUE(buildSongTimeline(module.data(), module.size(), 1e9, &timeline));
    // Half-way through each row the position is that row, every row of the song once.
    for (std::uint32_t order = 0; order < tenOrderCount; ++order) {
        for (std::uint32_t row = 0; row < rows; ++row) {
            const double middle = ((order * rows + row) + 0.5) * rowSeconds;
            EXPECT_EQ(songPositionAt(timeline, middle), word(order, row)) << middle << " s";
        }
    }
    // A row is found within a millisecond of its start, and after the end the last row holds.
    EXPECT_NEAR(songSecondsAt(timeline, 3, 2), (3 * rows + 2) * rowSeconds, 0.0015);
    EXPECT_NEAR(songSecondsAt(timeline, 5, 0), 5 * rows * rowSeconds, 0.0015);
    EXPECT_LT(songSecondsAt(timeline, 10, 0), 0.0);
    EXPECT_EQ(songPositionAt(timeline, 60.0), word(tenOrderCount - 1, rows - 1));
}

TEST(SongTimeline, FollowsOnlyAsFarAsAskedAndRefusesWhatIsNoModule)
{
    const std::vector<unsigned char> module = tenOrderModule(Ending::plain, 125);
    SongTimeline timeline;
    ASSERT_TRUE(buildSongTimeline(module.data(), module.size(), 0.1, &timeline));
    EXPECT_LT(timeline.lengthSeconds, 0.11);
    EXPECT_EQ(songPositionAt(timeline, 0.05), word(0, 2));
    const unsigned char notAModule[64] = {};
    EXPECT_FALSE(buildSongTimeline(notAModule, sizeof notAModule, 10.0, &timeline));
}
