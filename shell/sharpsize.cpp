// The picture size of show --sharp (shell/sharpsize.h).
#include "shell/sharpsize.h"

#include <algorithm>
#include <cstdio>
#include <utility>

std::vector<PictureSize> sharpSizes(PictureSize largest)
{
    std::vector<PictureSize> sizes;
    for (int step = 4; step * 160 < largest.width && step * 120 < largest.height; ++step)
        sizes.push_back({step * 160, step * 120});
    sizes.push_back(largest);
    return sizes;
}

SharpSizing::SharpSizing(std::vector<PictureSize> sizes, double budgetSeconds)
    : sizes_(std::move(sizes)), budgetSeconds_(budgetSeconds)
{
    if (sizes_.empty())
        sizes_.push_back({640, 480});
}

void SharpSizing::setLargest(PictureSize largest)
{
    sizes_ = sharpSizes(largest);
}

namespace {

double pixels(PictureSize size)
{
    return double(size.width) * double(size.height);
}

}  // namespace

SharpSizing::Choice SharpSizing::choose(double firstFrameSeconds, PictureSize drawnAt) const
{
    Choice choice;
    char text[200];
    if (!(firstFrameSeconds > 0.0) || pixels(drawnAt) <= 0.0) {
        choice.why = "no first frame was timed: the smallest size";
        return choice;
    }
    const double perPixel = firstFrameSeconds * seenOverExpected_ / pixels(drawnAt);
    for (int step = int(sizes_.size()) - 1; step >= 0; --step) {
        choice.step = step;
        choice.expectedSeconds = perPixel * pixels(sizes_[step]);
        if (choice.expectedSeconds <= budgetSeconds_)
            break;
    }
    const bool fits = choice.expectedSeconds <= budgetSeconds_;
    std::snprintf(text, sizeof text,
                  "%s: %.1f ms a frame expected (first frame %.1f ms at %dx%d, x %.2f as seen), "
                  "budget %.1f ms",
                  !fits ? "none fits, the smallest"
                  : choice.step + 1 == int(sizes_.size()) ? "the largest fits"
                                                          : "the largest that fits",
                  choice.expectedSeconds * 1000.0, firstFrameSeconds * 1000.0, drawnAt.width,
                  drawnAt.height, seenOverExpected_, budgetSeconds_ * 1000.0);
    choice.why = text;
    return choice;
}

void SharpSizing::sceneRan(const Choice& choice, double meanSeconds, double worstStretchSeconds)
{
    if (!(meanSeconds > 0.0) || !(choice.expectedSeconds > 0.0))
        return;
    // What the scene's frames asked of the budget: their mean, or their worst stretch against the
    // allowance of a stretch, whichever is more.
    const double seen = std::max(meanSeconds, worstStretchSeconds / stretchAllowance);
    const double observed = seenOverExpected_ * seen / choice.expectedSeconds;
    seenOverExpected_ += learning * (observed - seenOverExpected_);
}

// --- The show's sizing -----------------------------------------------------------------------

#include <GL/gl.h>

#include <cstdlib>
#include <memory>

#include "loop/frameloop.h"
#include "render/render.h"
#include "scenes/warmup.h"
#include "shell/shell.h"

namespace {

std::unique_ptr<SharpSizing> showSizing;
SharpSizing::Choice lastChoice;
int lastChoiceScene = -1;

}  // namespace

void beginSharpSizing(PictureSize largest, double refreshHz)
{
    const double hz = refreshHz > 0.0 ? refreshHz : 60.0;
    double budget = 1.0 / hz;
    // Test-only (SHOW_SHARP_BUDGET_MS=N): another budget a frame, so that a test can have the
    // picture change size at a cut whatever the machine.
    if (const char* text = std::getenv("SHOW_SHARP_BUDGET_MS"); text != nullptr && std::atof(text) > 0.0)
        budget = std::atof(text) / 1000.0;
    showSizing = std::make_unique<SharpSizing>(sharpSizes(largest), budget);
    lastChoiceScene = -1;
    sceneFrameTimesWanted = true;
}

bool sharpSizingActive()
{
    return showSizing != nullptr;
}

void endSharpSizing()
{
    showSizing.reset();
    sceneFrameTimesWanted = false;
}

void sharpSizeForScene(int scene)
{
    if (showSizing == nullptr)
        return;
    SharpSizing& sizing = *showSizing;
    double meanSeconds = 0.0, worstSeconds = 0.0;
    if (lastChoiceScene >= 0 && sceneFrameTimes(lastChoiceScene, &meanSeconds, &worstSeconds))
        sizing.sceneRan(lastChoice, meanSeconds, worstSeconds);
    int frameWidth = 0, frameHeight = 0;
    if (windowDrawableSize(frameLoop.window, &frameWidth, &frameHeight)) {
        const PictureFit fit = fitPicture(frameWidth, frameHeight);
        const PictureSize largest = sizing.sizes().back();
        if (fit.width >= 2 && fit.height >= 2 && (fit.width != largest.width || fit.height != largest.height))
            sizing.setLargest({fit.width, fit.height});
    }
    const PictureSize now{displayWidth, displayHeight};
    const double nowPixels = double(now.width) * double(now.height);
    SharpSizing::Choice choice = sizing.choose(firstFrameSecondsPerPixel(scene, false) * nowPixels, now);
    const PictureSize wanted = sizing.sizes()[choice.step];
    PictureSize size = now;
    if (wanted.width != now.width || wanted.height != now.height) {
        if (resizePicture(frameLoop.window, wanted.width, wanted.height)) {
            size = wanted;
            displayWidth = wanted.width;
            displayHeight = wanted.height;
            glLineWidth(float(2.0 * pixelScale()));
            // The look-ahead expects the scene's first frame at its new size.
            frameLoop.lookAhead.setSceneCost(scene, firstFrameSecondsPerPixel(scene, true) *
                                                   double(size.width) * double(size.height));
        } else {
            choice.why += "; the picture could not change size";
        }
    }
    lastChoice = choice;
    lastChoiceScene = scene;
    noteSceneSize(scene, size, choice.why);
}
