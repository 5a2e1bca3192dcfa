// The music look-ahead of the frame loop (loop/frametiming.h): the show's frames feed it on the
// steady clock, and after every swap the music layer is told how far ahead to answer.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "loop/frameloop.h"
#include "loop/frametiming.h"
#include "music/music.h"

namespace {

using Clock = std::chrono::steady_clock;

// Test-only (SHOW_FRAME_LOG=FILE, for bench/sync_meter.sh --show): a line per frame swapped, on
// the steady clock in milliseconds (CLOCK_MONOTONIC, as the meter's probe stamps): the position
// read, the drawing finished (the GL waited for), the hold for its row, the swap called and
// returned, the look-ahead the position was read with, the scene (0: the first), the position
// and whether the frame was black; and a comment line with the moment of each scene's entry
// (after its set-up).
struct FrameLogLine {
    double read = 0.0, drawn = 0.0, held = 0.0, swap = 0.0, lookAhead = 0.0;
    std::uint32_t word = 0;
};
struct FrameLog {
    FrameLogLine line;  // the frame being run
    int scene = -1;     // the scene being run (0: the first)
};
FrameLog frameLogState;

std::FILE* frameLog()
{
    static std::FILE* log = [] {
        const char* path = std::getenv("SHOW_FRAME_LOG");
        std::FILE* file = path != nullptr && *path != '\0' ? std::fopen(path, "w") : nullptr;
        if (file != nullptr)
            std::fprintf(file, "# read_ms drawn_ms held_ms swap_ms shown_ms lookahead_ms scene order row black\n");
        return file;
    }();
    return log;
}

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

void FrameLookAhead::setNextFrameCost(double seconds)
{
    if (seconds > 0.0)
        nextFrameCost_ = seconds;
}

void FrameLookAhead::sceneEntered()
{
    nextFrameCost_ = 0.0;
    drawSeconds_ = expectedDraw(scene_ + 1);
    ++scene_;
    blank_ = false;
    firstFramePending_ = scene_ < maxScenes && sceneCosts_[scene_] > 0.0;
    firstFrameToCome_ = true;
    // The show's very first frame also pays for the window's first picture: it says nothing
    // about the other scenes' first frames.
    firstFrameCounts_ = scene_ > 0;
}

void FrameLookAhead::chainRestarted()
{
    scene_ = -1;
    nextFrameCost_ = 0.0;
    blank_ = false;
    firstFramePending_ = false;
    firstFrameToCome_ = false;
    // The time across the restart is no frame period.
    lastShownDrawn_ = false;
    startedValid_ = false;
}

void FrameLookAhead::frameStarted(double now)
{
    started_ = now;
    startedValid_ = true;
    heldSeconds_ = 0.0;
    swapStartValid_ = false;
}

void FrameLookAhead::frameHeld(double seconds)
{
    heldSeconds_ += seconds;
}

void FrameLookAhead::swapStarted(double now)
{
    swapStart_ = now;
    swapStartValid_ = true;
}

void FrameLookAhead::frameShown(double now, bool blank)
{
    // The frame's own time: what a wait for its row added is not part of it.
    const double took = now - started_ - heldSeconds_;
    lastSwapSeconds_ = swapStartValid_ ? now - swapStart_ : 0.0;
    // A scene's first frame, drawn, against its cost off screen.
    if (firstFramePending_ && firstFrameCounts_ && !blank && startedValid_ &&
        took <= longestFrameSeconds) {
        const double ratio = took / sceneCosts_[scene_];
        ++firstFrames_;
        firstFrameRatio_ += (ratio - firstFrameRatio_) / (firstFrames_ == 1 ? 1.0 : 2.0);
        firstFrameRatio_ = std::clamp(firstFrameRatio_, minFirstFrameRatio, maxFirstFrameRatio);
    }
    firstFramePending_ = false;
    firstFrameToCome_ = false;
    if (!blank) {
        nextFrameCost_ = 0.0;
        if (startedValid_ && took <= longestFrameSeconds)
            smooth(drawSeconds_, took, drawMeasured_);
        if (swapStartValid_ && now - swapStart_ <= longestFrameSeconds)
            smooth(swapSeconds_, now - swapStart_, swapMeasured_);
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
    // A black picture is most likely followed by the next scene's first frame, unless the warm-up
    // in its wait said it is followed by one of the scene's own. A scene's first frame is asked
    // for the moment it appears: a cut is seen when the new picture comes.
    const double draw = blank_ && nextFrameCost_ > 0.0 ? nextFrameCost_ * firstFrameRatio_
                                                       : expectedDraw(blank_ ? scene_ + 1 : scene_);
    if (holdsNextFrame())
        return (draw > 0.0 ? draw * firstFrameHeadroom + firstFrameMarginSeconds : 0.0) + presentationDelay_;
    const double period = periodMeasured_ ? periodSeconds_ : draw;
    return draw + period / 2 + presentationDelay_;
}

void noteSceneEntered()
{
    frameLoop.lookAhead.sceneEntered();
    frameLoop.lookAhead.setPresentationDelay(presentationDelaySeconds());
    ++frameLogState.scene;
    if (std::FILE* log = frameLog(); log != nullptr)
        std::fprintf(log, "# scene %d entered %.3f\n", frameLogState.scene, nowSeconds() * 1e3);
}

void noteFrameBlank()
{
    frameLoop.frameBlank = true;
}

bool frameIsBlank()
{
    return frameLoop.frameBlank;
}

void noteFrameStart()
{
    frameLoop.frameBlank = false;
    frameLoop.frameFinished = false;
    const double now = nowSeconds();
    frameLoop.lookAhead.frameStarted(now);
    if (frameLog() != nullptr)
        frameLogState.line = {now, 0.0, 0.0, 0.0, frameLoop.lookAheadAsked, 0};
}

void noteFramePosition(std::uint32_t positionWord)
{
    frameLogState.line.word = positionWord;
}

void holdFrameUntilHeard(std::uint32_t positionWord)
{
    // The picture is ready when the GL has drawn it; from then on only the swap is left.
    glFinish();
    const double start = nowSeconds();
    for (;;) {
        const double ahead = musicSecondsUntilHeard(frameLoop.music, positionWord) - frameLoop.lookAhead.swapSeconds() -
                             frameLoop.lookAhead.presentationDelay();
        if (ahead <= 0.0 || nowSeconds() - start >= FrameLookAhead::longestHoldSeconds)
            break;
        // Where a sleep would let the picture be seen (the browser), the whole wait is awake.
        if (ahead >= 0.001 && pictureWaitsForSwap()) {
            sleepMilliseconds(1);
            continue;
        }
        // The last part of a millisecond is waited out awake: a sleep would overshoot it.
        const double until = std::min(nowSeconds() + ahead, start + FrameLookAhead::longestHoldSeconds);
        while (nowSeconds() < until) {
        }
        break;
    }
    frameLoop.frameFinished = true;
    frameLoop.lookAhead.frameHeld(nowSeconds() - start);
    frameLogState.line.drawn = start;
    frameLogState.line.held = nowSeconds() - start;
}

void noteSwapStarted()
{
    if (!frameLoop.frameFinished && (frameLog() != nullptr || finishesDrawingBeforeSwap())) {
        glFinish();
        if (frameLog() != nullptr)
            frameLogState.line.drawn = nowSeconds();
    }
    frameLogState.line.swap = nowSeconds();
    frameLoop.lookAhead.swapStarted(frameLogState.line.swap);
}

void refreshMusicLookAhead()
{
    frameLoop.lookAhead.setPresentationDelay(presentationDelaySeconds());
    frameLoop.lookAheadAsked = frameLoop.lookAhead.seconds();
    musicSetLookAhead(frameLoop.lookAheadAsked);
}

void noteFrameShown()
{
    const double now = nowSeconds();
    frameLoop.lookAhead.frameShown(now, frameLoop.frameBlank);
    refreshMusicLookAhead();
    if (std::FILE* log = frameLog(); log != nullptr) {
        const FrameLogLine& l = frameLogState.line;
        std::fprintf(log, "%.3f %.3f %.3f %.3f %.3f %.3f %d %u %u %d\n", l.read * 1e3, l.drawn * 1e3,
                     l.held * 1e3, l.swap * 1e3, now * 1e3, l.lookAhead * 1e3, frameLogState.scene,
                     l.word & 0xFFFFu, l.word >> 16, frameLoop.frameBlank ? 1 : 0);
        std::fflush(log);
    }
}
