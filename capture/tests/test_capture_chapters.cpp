// The video's chapters: the scene chain followed over the music orders of the frames (a scene's
// last frame is the one whose position reaches the next scene's order; the next scene starts a
// frame later), and ffmpeg's metadata text for a stretch of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/chapters.h"

namespace {

std::vector<SceneChapter> chaptersOfOrders(const std::vector<std::uint32_t>& orders)
{
    SceneChapterFinder finder;
    for (const std::uint32_t order : orders)
        finder.frame(order);
    return finder.chapters();
}

TEST(SceneChapters, FirstFramesOverTheOrders)
{
    const struct {
        std::vector<std::uint32_t> orders;      // of frames 0, 1, 2 …
        std::vector<std::uint64_t> firstFrames; // of scenes 1, 2 …
    } cases[] = {
        {{0, 0, 1, 2, 3}, {0}},
        // Frame 2 is the first at order 4, still Scene 1's; Scene 2 starts at frame 3.
        {{0, 3, 4, 4, 4}, {0, 3}},
        // The frame at the scene's end order is the last one seen: no chapter yet.
        {{3, 3, 4}, {0}},
        {{0, 4, 5, 6, 6, 7, 8, 9, 9}, {0, 2, 4, 6, 7}},
        // Orders skipped in one frame still end one scene at a time, a frame each.
        {{0, 8, 8, 8, 8, 8}, {0, 2, 3, 4, 5}},
        // Nothing past the fifth scene.
        {{0, 4, 6, 7, 8, 9, 10, 11, 12}, {0, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::uint32_t order : c.orders)
            line += " " + std::to_string(order);
        SCOPED_TRACE("orders" + line);
        const std::vector<SceneChapter> chapters = chaptersOfOrders(c.orders);
        ASSERT_EQ(chapters.size(), c.firstFrames.size());
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_EQ(chapters[i].scene, int(i));
            EXPECT_EQ(chapters[i].firstFrame, c.firstFrames[i]);
        }
    }
}

TEST(SceneChapters, MetadataOfAStretch)
{
    const std::vector<SceneChapter> chapters = {{0, 0}, {1, 2095}, {2, 3142}, {3, 3666}, {4, 4189}};
    const std::string header = ";FFMETADATA1\n";
    auto chapter = [](const char* timeBase, int start, int end, int scene) {
        return std::string("[CHAPTER]\nTIMEBASE=") + timeBase + "\nSTART=" + std::to_string(start) +
               "\nEND=" + std::to_string(end) + "\ntitle=" + sceneChapterTitle(scene) + "\n";
    };
    // The whole show: every scene from its first frame.
    EXPECT_EQ(chapterMetadata(chapters, 60, 0, 5311),
              header + chapter("1/60", 0, 2095, 0) + chapter("1/60", 2095, 3142, 1) +
                  chapter("1/60", 3142, 3666, 2) + chapter("1/60", 3666, 4189, 3) +
                  chapter("1/60", 4189, 5311, 4));
    // A stretch from inside Scene 2 to inside Scene 3, at 59.94 fps: times from its first frame.
    EXPECT_EQ(chapterMetadata(chapters, FrameRate(60000, 1001), 3000, 3300),
              header + chapter("1001/60000", 0, 142, 1) + chapter("1001/60000", 142, 300, 2));
    // A stretch ending on a scene's first frame holds none of that scene.
    EXPECT_EQ(chapterMetadata(chapters, 60, 2000, 2095), header + chapter("1/60", 0, 95, 0));
    EXPECT_EQ(sceneChapterTitle(2), "Scene 3: The ball lattice");
}

}  // namespace
