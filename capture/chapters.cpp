// The scenes as chapters (see chapters.h).
#include "capture/chapters.h"

#include <algorithm>
#include <cstdlib>

#include "assets/assets.h"
#include "capture/frametime.h"
#include "music/music.h"
#include "music/offline.h"

namespace {

// Each scene's first music order, as the scene chain plays them.
constexpr std::uint32_t sceneFirstOrders[sceneCount] = {0, 4, 6, 7, 8};
const char* const sceneNames[sceneCount] = {
    "Rising balls", "Streams of balls and rays", "The ball lattice",
    "Falling cubes and greets", "The finale"};

}  // namespace

std::string sceneChapterTitle(int scene)
{
    return "Scene " + std::to_string(scene + 1) + ": " + sceneNames[scene];
}

void SceneChapterFinder::frame(std::uint32_t order)
{
    if (leaving_) {
        leaving_ = false;
        ++scene_;
        chapters_.push_back(SceneChapter{scene_, frames_});
    }
    if (scene_ + 1 < sceneCount && order >= sceneFirstOrders[scene_ + 1])
        leaving_ = true;
    ++frames_;
}

std::string chapterMetadata(const std::vector<SceneChapter>& chapters, FrameRate fps,
                            std::uint64_t first, std::uint64_t end)
{
    std::string text = ";FFMETADATA1\n";
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::uint64_t next = i + 1 < chapters.size() ? chapters[i + 1].firstFrame : end;
        const std::uint64_t from = std::max(chapters[i].firstFrame, first);
        const std::uint64_t to = std::min(next, end);
        if (from >= to)
            continue;
        text += "[CHAPTER]\nTIMEBASE=" + std::to_string(fps.seconds) + "/" +
                std::to_string(fps.frames) + "\nSTART=" + std::to_string(from - first) +
                "\nEND=" + std::to_string(to - first) + "\ntitle=" +
                sceneChapterTitle(chapters[i].scene) + "\n";
    }
    return text;
}

bool findSceneChapters(FrameRate fps, std::uint32_t sampleRate, std::uint64_t end,
                       std::vector<SceneChapter>* chapters)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    if (data == nullptr)
        return false;
    musicInit(musicSilentDevice, sampleRate);
    const MusicHandle song = musicLoad(data, size);
    std::free(data);
    if (song == 0 || !musicStart() || !musicPlay(song)) {
        musicFree(song);
        return false;
    }
    SceneChapterFinder finder;
    std::vector<float> samples;
    const std::uint32_t rate = offlineMusicFrequency();
    for (std::uint64_t n = 0; n < end && finder.chapters().size() < std::size_t(sceneCount); ++n) {
        finder.frame(musicGetPosition(song) & 0xFFFFu);
        const std::uint64_t count = frameFirstSample(n + 1, fps, rate) - frameFirstSample(n, fps, rate);
        samples.resize(std::size_t(count) * 2);
        offlineMusicRender(samples.data(), std::size_t(count));
    }
    musicFree(song);
    *chapters = finder.chapters();
    return true;
}
