// The flash-safety test of WCAG 2.3.1 (three flashes or below threshold) over a stream of
// frames. Each frame is cut into cells and each cell's state measured: its relative luminance
// (the mean of its pixels' linearised sRGB, 0.2126 R + 0.7152 G + 0.0722 B) and its colour's
// chromaticity in CIE 1976 u′v′.
//   A general transition of a cell: its luminance has moved, since its last turn, by 0.1 or more
//   (a tenth of the largest relative luminance, 1.0), the darker state below 0.8, against the
//   direction of its last transition.
//   A red transition: the cell goes to or from a saturated red (R / (R + G + B) ≥ 0.8, on linear
//   values) across more than 0.2 in u′v′.
//   A flash is two opposing transitions. A frame counts as one transition of the picture when
//   the cells making that transition together cover more than a quarter of some 10° field of
//   view: a square of side 2·d·tan 5° at the viewing distance d (in picture heights; the default
//   1.9 gives a third of the picture's height, as WCAG's 341 × 256 of 1024 × 768 does).
//   A second fails when it holds more than six transitions of either kind (more than three
//   flashes); every window of one second, frame by frame, is tried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/rate.h"

constexpr double defaultViewingDistance = 1.9;  // picture heights

struct FlashSecond {
    std::uint64_t firstFrame = 0;  // the second's first frame (of the stream)
    std::uint32_t position = 0;    // the music's position word where it first fails
    unsigned generalTransitions = 0;  // the most in any one-second window ending in it
    unsigned redTransitions = 0;
};

struct FlashReport {
    std::uint64_t frames = 0;
    std::vector<FlashSecond> failing;  // every second that fails, in order
    unsigned worstGeneral = 0;         // the most transitions in any one second
    unsigned worstRed = 0;
    bool passes() const { return failing.empty(); }
};

class FlashAnalyser {
public:
    FlashAnalyser(int width, int height, FrameRate fps, double viewingDistance = defaultViewingDistance);
    // One frame: width × height RGB, top row first; `position` is the music's at this frame.
    void addFrame(const unsigned char* rgb, std::uint32_t position);
    const FlashReport& report() const { return report_; }
    // The side of the 10° field in cells, for the report's text.
    int fieldCells() const { return field_; }

private:
    struct Cell {
        float low = 0.0f, high = 0.0f;  // luminance extremes since the last general transition
        int direction = 0;              // +1 up, −1 down, 0 none yet
        float u = 0.0f, v = 0.0f;       // the chromaticity at the last red transition
        bool red = false;               // that state was saturated red
        bool started = false;
    };
    bool fieldCovered(const std::vector<std::uint8_t>& marks) const;
    void countSecond(bool general, bool red, std::uint32_t position);

    int width_, height_;
    int columns_, rows_, cellSize_;
    int field_;  // cells on a side of the 10° field
    unsigned framesPerSecond_;
    std::vector<Cell> cells_;
    std::vector<std::uint8_t> generalMarks_, redMarks_;
    std::vector<bool> generalEvents_, redEvents_;  // the last second's frames, a ring
    std::uint64_t frame_ = 0;
    unsigned generalInWindow_ = 0, redInWindow_ = 0;
    FlashReport report_;
};

// The report as text: one line per failing second ("0:34.5  order 4 row 12  general 10
// transitions"), then the summary line.
// `firstFrame`: the show's frame the stream starts at, for the times.
std::string flashReportText(const FlashReport& report, FrameRate fps, std::uint64_t firstFrame,
                            double viewingDistance, int width, int height);
