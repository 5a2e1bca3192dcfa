// The module in the built archive: the entry exists and the real music layer takes it as a
// module it can play, from its first order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "assets/assets.h"
#include "music/music.h"

namespace {

TEST(MusicAssets, ArchivedModuleLoadsInTheMusicLayer)
{
    const std::filesystem::path archive = std::filesystem::path(SHOW_DATA_DIR) / "korvi.ac";
    if (!std::filesystem::exists(archive))
        GTEST_SKIP() << "the archive has not been built yet (" << archive << "); build the assets target";

    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(readArchiveEntry(&data, &size, musicEntryName, archive.c_str(), ""), 1)
        << musicEntryName << " is missing from the archive";
    ASSERT_NE(data, nullptr);
    const MusicHandle music = musicLoad(data, size);
    std::free(data);  // the layer keeps its own copy
    ASSERT_NE(music, 0u) << "the music layer refuses the module";
    // Not started: the position is the start of the first order.
    EXPECT_EQ(musicGetPosition(music), 0u);
    musicFree(music);
}

}  // namespace
