// The video's chapters: each of the show's five scenes, named, from its first frame. A scene
// plays until the music reaches the next scene's first order; the frame in which it does is
// still the old scene's (the scene chain tests its continue condition after the swap), so the
// next scene's first frame is the one after. The frames are found before the render by playing
// the music alone, frame by frame, exactly as the render will: frame n reads the position after
// the samples up to frame n's first (capture/frametime.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/rate.h"

constexpr int sceneCount = 5;

struct SceneChapter {
    int scene = 0;                // 0 … sceneCount − 1
    std::uint64_t firstFrame = 0; // of the show
};

// The scene's name as a chapter title ("Scene 3: The ball lattice").
std::string sceneChapterTitle(int scene);

// Follows the scene chain over the music orders of frames 0, 1, 2 …: feed every frame's order in
// turn; `chapters` holds each scene's start seen so far (scene 1 at frame 0).
class SceneChapterFinder {
public:
    void frame(std::uint32_t order);
    const std::vector<SceneChapter>& chapters() const { return chapters_; }
    int scene() const { return scene_; }

private:
    int scene_ = 0;
    std::uint64_t frames_ = 0;  // frames seen
    bool leaving_ = false;      // the last frame seen was the scene's last
    std::vector<SceneChapter> chapters_{SceneChapter{}};
};

// The chapters of the stretch of frames [first, end) as ffmpeg's metadata file (;FFMETADATA1,
// one [CHAPTER] per scene shown in it, times in frames of `fps` from the stretch's first frame;
// a scene already playing at `first` starts there).
std::string chapterMetadata(const std::vector<SceneChapter>& chapters, FrameRate fps,
                            std::uint64_t first, std::uint64_t end);

// Plays the show's music (from the archive in the working folder) alone at `sampleRate` and
// finds the scenes' first frames up to frame `end`. False when the music cannot be loaded.
bool findSceneChapters(FrameRate fps, std::uint32_t sampleRate, std::uint64_t end,
                       std::vector<SceneChapter>* chapters);
