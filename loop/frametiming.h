// The frame loop's timing beyond what every scene sees: frames that leave the picture black, the
// music look-ahead's estimate of when a frame will be seen, and what each scene's frame costs.
// The state it keeps is in the frame loop's record (loop/frameloop.h).
#pragma once

#include <cstdint>

// The music look-ahead's arithmetic, on times in seconds from any fixed moment. A frame's
// position is read before it is drawn, but the frame is seen only when its swap has returned, and
// it stays on screen until the next one; so the loop asks for the position that will be audible
// half a frame period after the swap. The draw time (position read to swap returned) and the
// period (swap to swap) are learned only from frames that draw: a frame that leaves the picture
// black costs next to nothing and says nothing about the next real frame. Both are smoothed
// over about eight frames; an interval of more than a quarter second (a scene's set-up, a stall)
// says nothing about the next frame and is left out.
//
// Each scene's first frame, drawn at start-up (setSceneCost), lets the estimate follow a scene
// change: at a scene's entry the draw time expected is that cost, and while the picture stays
// black (the end of a fade, where the next frame drawn is most likely the next scene's first) the
// look-ahead already expects it. The cost is not scaled by how the frames just drawn compare
// with their own scene's start-up cost (frames of one scene differ by a factor of two with what
// they show, far more than a steady load changes them) but by how the scenes' first frames in the
// show compared with theirs: on screen a first frame pays for more than off screen (the swap,
// what the GL does only for a picture shown), 1.5 to 2.5 times as much under a software GL. A
// scene's first frame (and a black picture's next) is asked for the moment of its swap rather
// than half a period after: a cut is seen when the new picture appears. Such a frame is then held
// until its row is heard (holdFrameUntilHeard), so it is asked for with headroom: drawn a little
// early, it waits; drawn late, the cut is late.
//
// Where the picture reaches the screen some time after the swap returns (the browser, which
// composites the canvas after the frame loop hands control back), that presentation delay
// (setPresentationDelay, from the platform layer) is added to every look-ahead, and a held frame
// is let go that much before its row is heard.
class FrameLookAhead {
public:
    static constexpr int maxScenes = 16;
    static constexpr double smoothing = 1.0 / 8.0;
    static constexpr double longestFrameSeconds = 0.25;
    // Bounds of a first frame's cost on screen over its cost off screen.
    static constexpr double minFirstFrameRatio = 1.0;
    static constexpr double maxFirstFrameRatio = 2.0;
    // A first frame (and a black picture's next) is asked for twice its expected draw time and
    // 10 ms ahead: a frame drawn early is held to its row at no cost (the picture before it is
    // black, and the scene's clock stands still while it is held), one drawn late shows its cut
    // late. First frames on screen vary far more than later ones: by up to a factor of two
    // between runs, more with other programs busy beside the show.
    static constexpr double firstFrameHeadroom = 2.0;
    static constexpr double firstFrameMarginSeconds = 0.010;
    // The longest a frame is held for its row.
    static constexpr double longestHoldSeconds = 0.25;

    // Scene `scene` (0: the first of the chain) drew a frame in `seconds` at start-up.
    void setSceneCost(int scene, double seconds);
    // The frame after the black picture now shown is not the next scene's first but one of the
    // current scene's own, and drew in `seconds` off screen.
    void setNextFrameCost(double seconds);
    // A scene's frame loop starts; the first call is scene 0.
    void sceneEntered();
    // The scene chain starts again from its first scene (a seek, the show played again): the
    // next sceneEntered is scene 0's. What the scenes' first frames cost is kept.
    void chainRestarted();
    // The next frame drawn is held for its row as a scene's first is (after a pause).
    void holdNextFrame() { firstFrameToCome_ = true; }
    // The frame's position is about to be read.
    void frameStarted(double now);
    // The frame was held `seconds` for its row before its swap: not part of its draw time.
    void frameHeld(double seconds);
    // The frame's swap is called.
    void swapStarted(double now);
    // The frame's swap has returned; `blank`: the frame left the picture black.
    void frameShown(double now, bool blank);
    // Whether the next frame drawn is held for its row: a scene's first frame, or the first
    // frame after a black picture.
    bool holdsNextFrame() const { return blank_ || firstFrameToCome_; }
    // The picture is seen `seconds` after its swap returns (presentationDelaySeconds).
    void setPresentationDelay(double seconds) { presentationDelay_ = seconds > 0.0 ? seconds : 0.0; }
    double presentationDelay() const { return presentationDelay_; }
    // What a drawn frame's swap takes, smoothed; 0 until one is known.
    double swapSeconds() const { return swapSeconds_; }
    // What the swap of the frame just shown took; 0 when it was not timed.
    double lastSwapSeconds() const { return lastSwapSeconds_; }
    // How long the frame being run (or the one just shown) was held for its row.
    double heldSeconds() const { return heldSeconds_; }
    // Seconds from the position read to the middle of the frame's time on screen, for the next
    // frame; 0 until anything is known.
    double seconds() const;

private:
    double expectedDraw(int scene) const;

    double sceneCosts_[maxScenes] = {};
    double nextFrameCost_ = 0.0;  // setNextFrameCost, until a frame draws or a scene is entered
    int scene_ = -1;
    double started_ = 0.0;
    bool startedValid_ = false;
    double lastShown_ = 0.0;
    bool lastShownDrawn_ = false;  // the frame last swapped drew, and lastShown_ is its swap
    double drawSeconds_ = 0.0;
    double periodSeconds_ = 0.0;
    bool drawMeasured_ = false;
    bool periodMeasured_ = false;
    bool blank_ = false;  // the last frame shown was black
    double heldSeconds_ = 0.0;  // the frame being run was held this long for its row
    double swapStart_ = 0.0;
    bool swapStartValid_ = false;
    double swapSeconds_ = 0.0;
    double lastSwapSeconds_ = 0.0;
    bool swapMeasured_ = false;
    double presentationDelay_ = 0.0;
    // The first frames of scenes on screen against their cost off screen, each new one weighing
    // half (1 until one is known), and whether the current scene's first frame is still to come.
    double firstFrameRatio_ = 1.0;
    int firstFrames_ = 0;
    bool firstFramePending_ = false;
    bool firstFrameCounts_ = false;
    bool firstFrameToCome_ = false;  // no frame of the current scene has been shown yet
};

// The frame loop's look-ahead (frameLoop.lookAhead) is fed by these, called by the loop: at each
// scene's entry; just before a frame's position is read, with what it read; just before its swap
// and just after it.
void noteSceneEntered();
void noteFrameStart();
void noteFramePosition(std::uint32_t positionWord);
void noteSwapStarted();
void noteFrameShown();
// For a frame drawn ahead of its row (a scene's first, or the first after a black picture;
// FrameLookAhead::holdsNextFrame()): waits until the GL has drawn it and the row of
// `positionWord` is heard but for the swap's own time and the presentation delay, at most
// longestHoldSeconds, and notes the wait. Not for frames swapped every frame
// (FrameLoop::swapEveryFrame): they keep no clock.
void holdFrameUntilHeard(std::uint32_t positionWord);
// Hands the music layer the look-ahead for the next frame again, after what it rests on changed
// while no frame was swapped (a warm-up in a black wait).
void refreshMusicLookAhead();

// Called by a scene's drawing when this frame leaves the picture black (it drew nothing but the
// clear). Cleared by noteFrameStart.
void noteFrameBlank();
// Whether the frame being run has called noteFrameBlank.
bool frameIsBlank();
