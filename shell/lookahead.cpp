// The music look-ahead of the frame loop (shell/frametiming.h): the show's frames feed it on the
// steady clock, and after every swap the music layer is told how far ahead to answer.
#include <algorithm>
#include <chrono>

#include "music/music.h"
#include "shell/frameloop.h"
#include "shell/frametiming.h"
#include "shell/shell.h"

FrameLookAhead frameLookAhead;
bool swapEveryFrame = false;
void (*warmUpBeforeScene)(int scene) = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

bool frameBlank = false;

double nowSeconds()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void smooth(double& average, double sample, bool& measured)
{
    average = measured ? average + FrameLookAhead::smoothing * (sample - average) : sample;
    measured = true;
}

}  // namespace

void FrameLookAhead::setSceneCost(int scene, double seconds)
{
    if (scene >= 0 && scene < maxScenes && seconds > 0.0)
        sceneCosts_[scene] = seconds;
}

double FrameLookAhead::expectedDraw(int scene) const
{
    if (scene == scene_ && drawMeasured_)
        return drawSeconds_;
    // Another scene's frames: what its first frame cost off screen, times what the scenes'
    // first frames in the show have cost against theirs. Frames of one scene differ in cost with
    // what they show (a fade's last frames cost half its full ones), so the frames just drawn
    // say little about the next scene's.
    if (scene >= 0 && scene < maxScenes && sceneCosts_[scene] > 0.0)
        return sceneCosts_[scene] * firstFrameRatio_;
    return drawSeconds_;
}

void FrameLookAhead::sceneEntered()
{
    drawSeconds_ = expectedDraw(scene_ + 1);
    ++scene_;
    blank_ = false;
    firstFramePending_ = scene_ < maxScenes && sceneCosts_[scene_] > 0.0;
    // The show's very first frame also pays for the window's first picture: it says nothing
    // about the other scenes' first frames.
    firstFrameCounts_ = scene_ > 0;
}

void FrameLookAhead::frameStarted(double now)
{
    started_ = now;
    startedValid_ = true;
}

void FrameLookAhead::frameShown(double now, bool blank)
{
    // A scene's first frame, drawn, against its cost off screen.
    if (firstFramePending_ && firstFrameCounts_ && !blank && startedValid_ &&
        now - started_ <= longestFrameSeconds) {
        const double ratio = (now - started_) / sceneCosts_[scene_];
        ++firstFrames_;
        firstFrameRatio_ += (ratio - firstFrameRatio_) / (firstFrames_ == 1 ? 1.0 : 2.0);
        firstFrameRatio_ = std::clamp(firstFrameRatio_, minFirstFrameRatio, maxFirstFrameRatio);
    }
    firstFramePending_ = false;
    if (!blank) {
        if (startedValid_ && now - started_ <= longestFrameSeconds)
            smooth(drawSeconds_, now - started_, drawMeasured_);
        if (lastShownDrawn_ && now - lastShown_ <= longestFrameSeconds)
            smooth(periodSeconds_, now - lastShown_, periodMeasured_);
    }
    lastShown_ = now;
    lastShownDrawn_ = !blank;
    blank_ = blank;
    startedValid_ = false;
}

double FrameLookAhead::seconds() const
{
    // A black picture is most likely followed by the next scene's first frame. A scene's first
    // frame is asked for the moment it appears: a cut is seen when the new picture comes.
    const double draw = expectedDraw(blank_ ? scene_ + 1 : scene_);
    if (blank_ || firstFramePending_)
        return draw;
    const double period = periodMeasured_ ? periodSeconds_ : draw;
    return draw + period / 2;
}

void noteSceneEntered()
{
    frameLookAhead.sceneEntered();
}

void noteFrameBlank()
{
    frameBlank = true;
}

bool frameIsBlank()
{
    return frameBlank;
}

void noteFrameStart()
{
    frameBlank = false;
    frameLookAhead.frameStarted(nowSeconds());
}

void noteFrameShown()
{
    frameLookAhead.frameShown(nowSeconds(), frameBlank);
    musicSetLookAhead(frameLookAhead.seconds());
}
