// The music look-ahead of the frame loop (shell/frametiming.h): the show's frames feed it on the
// steady clock, and after every swap the music layer is told how far ahead to answer.
#include <chrono>

#include "music/music.h"
#include "shell/frameloop.h"
#include "shell/frametiming.h"
#include "shell/shell.h"

FrameLookAhead frameLookAhead;
bool swapEveryFrame = false;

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

double FrameLookAhead::scaledCost(int scene) const
{
    const bool known = scene >= 0 && scene < maxScenes && sceneCosts_[scene] > 0.0;
    const bool currentKnown = scene_ >= 0 && scene_ < maxScenes && sceneCosts_[scene_] > 0.0;
    if (!known)
        return drawSeconds_;
    if (!drawMeasured_)
        return sceneCosts_[scene];
    // What the current scene's frames cost here and now against what they cost at start-up
    // carries the machine's load over to the other scene.
    if (currentKnown)
        return drawSeconds_ * sceneCosts_[scene] / sceneCosts_[scene_];
    return drawSeconds_;
}

void FrameLookAhead::sceneEntered()
{
    drawSeconds_ = scaledCost(scene_ + 1);
    ++scene_;
    blank_ = false;
}

void FrameLookAhead::frameStarted(double now)
{
    started_ = now;
    startedValid_ = true;
}

void FrameLookAhead::frameShown(double now, bool blank)
{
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
    // A black picture is most likely followed by the next scene's first frame.
    const double draw = blank_ ? scaledCost(scene_ + 1) : scaledCost(scene_);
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
