// The picture size of `show --sharp`: as sharp as the machine draws at the display's frame rate.
// The sizes are 4:3 steps from the design's 640×480 up to the screen's (or window's) 4:3 area.
// Each scene's size is chosen at its entry, never within it: the largest step at which the
// scene's frames are expected to fit the display's refresh period. What a frame is expected to
// cost comes from the scene's first frame drawn off screen (scenes/warmup.h), at the size it was
// drawn at, in proportion to the pixels (a software GL's cost follows them closely, a graphics
// card's stays far below), times what the scenes already played have cost against what was
// expected of them. A scene that ran over its budget raises that factor, so the next scene steps
// down; one that had room lowers it, so the next steps up.
#pragma once

#include <string>
#include <vector>

struct PictureSize {
    int width = 0, height = 0;
};

// 640×480 and every 160×120 step above it below `largest`, then `largest` itself (which need not
// be a step); only `largest` when it is no larger than 640×480.
std::vector<PictureSize> sharpSizes(PictureSize largest);

class SharpSizing {
public:
    // What the first scene's frames are expected to cost against its first frame off screen,
    // before any scene has been seen: frames in mid-scene often cost more than the first.
    static constexpr double firstSeenOverExpected = 1.5;
    // A scene's frames over a stretch of 4 seconds may take this many times the refresh period
    // (45 frames a second at 60 Hz) while their mean keeps within it.
    static constexpr double stretchAllowance = 4.0 / 3.0;
    // How much the last scene weighs in the factor seen over expected.
    static constexpr double learning = 0.5;

    SharpSizing(std::vector<PictureSize> sizes, double budgetSeconds);

    struct Choice {
        int step = 0;               // into sizes()
        double expectedSeconds = 0; // a frame's expected time at that size
        std::string why;            // for show --stats
    };
    // The size for a scene whose first frame drew in `firstFrameSeconds` at `drawnAt`.
    Choice choose(double firstFrameSeconds, PictureSize drawnAt) const;
    // A scene chosen as `choice` ran with frames of `meanSeconds` on average and
    // `worstStretchSeconds` over its worst 4-second stretch (0: not measured, nothing learned).
    void sceneRan(const Choice& choice, double meanSeconds, double worstStretchSeconds);

    // The picture may now grow up to another largest size (the browser's page was resized or
    // went full screen): the sizes become sharpSizes(largest); what was learned is kept.
    void setLargest(PictureSize largest);

    const std::vector<PictureSize>& sizes() const { return sizes_; }
    double seenOverExpected() const { return seenOverExpected_; }
    double budgetSeconds() const { return budgetSeconds_; }

private:
    std::vector<PictureSize> sizes_;
    double budgetSeconds_;
    double seenOverExpected_ = firstSeenOverExpected;
};

// --- The show's sizing, on the GL context of the show -------------------------------------------
// Starts the sizing of show --sharp (not =full) for a picture that may grow up to `largest`, with
// the picture now at sizes()[0] and the scenes' first frames to be drawn at it; `refreshHz` is
// the display's (0: unknown, taken as 60). Frame times are kept from then on.
void beginSharpSizing(PictureSize largest, double refreshHz);
// Whether it was started (and not ended).
bool sharpSizingActive();
// Ends it (the show has ended).
void endSharpSizing();
// Before scene `scene`'s set-up (0: the first of the chain): learns from the scene before, takes
// the 4:3 area of what the window now shows as the largest size (a page resized, turned or gone
// full screen in the browser), then gives the picture the size chosen for this scene. Nothing
// unless beginSharpSizing was called.
void sharpSizeForScene(int scene);

// Kept by the frame statistics (shell/framestats.cpp): frame times are kept without --stats too
// while this is set.
extern bool sceneFrameTimesWanted;
// Scene `scene`'s frames counted in its mean frame rate: their mean time and the mean frame time
// of their worst 4-second stretch (all of them when they span less). False when none. Where a
// swap is the wait for the display's next frame alone (the browser: finishesDrawingBeforeSwap),
// a frame's time leaves its swap out: frames that fit the refresh period all take that period,
// and only their work tells how much room they had.
bool sceneFrameTimes(int scene, double* meanSeconds, double* worstStretchSeconds);
// For show --stats: scene `scene` ran at `size`, for the reason `why`.
void noteSceneSize(int scene, PictureSize size, const std::string& why);
