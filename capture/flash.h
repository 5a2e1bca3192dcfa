// The flash-safety test of WCAG 2.3.1 (three flashes or below threshold) over a stream of
// frames, judged place by place. Each frame is cut into cells (places) of a sixtieth of the
// picture's height on a side, and each cell's state measured: its relative luminance (the mean
// of its pixels' linearised sRGB, 0.2126 R + 0.7152 G + 0.0722 B) and its colour's chromaticity
// in CIE 1976 u′v′.
//   A general transition of a cell: its luminance has moved from its last peak or valley by 0.1
//   or more (a tenth of the largest relative luminance, 1.0) against the direction of its last
//   transition, the darker state below 0.8.
//   A red transition of a cell: it goes to or from a saturated red (R / (R + G + B) ≥ 0.8, on
//   linear values) across more than 0.2 in u′v′.
//   A cell flashes when some one second holding one of its transitions holds more than six of
//   them of the kind (more than three flashes). A bright object gliding over a dark ground turns
//   each cell it passes up once and down once, so those cells do not flash; cells it passes to
//   and fro, or a light blinking on them, do.
//   The area rule: a 10° field of view is a 341:256 rectangle (WCAG's 341 × 256 of 1024 × 768)
//   of the area of a 10° circle at the viewing distance (in picture heights; the default, 2.48,
//   makes it exactly a third of the picture's height high, as that estimate does). A field makes
//   a transition at a frame when the flashing cells that turn at that frame cover more than a
//   quarter of it; a run of such frames turning the same way (one change spread over frames) is
//   one transition. A field fails at a frame when the second ending there holds more than six
//   of its transitions of a kind, and a second fails when a field fails at one of its frames.
// A frame's verdict needs the second after it, so the frames are judged one second late, and
// finish() judges the last ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/rate.h"

// Picture heights at which a 10° circle has the area of 341 × 256 pixels of a 1024 × 768
// screen: a 15–17 inch screen seen from 22–26 inches.
constexpr double defaultViewingDistance = 2.48;

struct FlashSecond {
    std::uint64_t firstFrame = 0;  // the second's first frame (of the stream)
    std::uint32_t position = 0;    // the music's position word where it first fails
    // The most transitions in one second of the cells over a quarter of a field: the largest n
    // for which the cells with n or more cover more than that at a frame of this second.
    unsigned generalTransitions = 0;
    unsigned redTransitions = 0;
    double generalShare = 0.0;  // the most of a field covered by cells flashing together
    double redShare = 0.0;
    int fieldX = 0, fieldY = 0;  // the centre, in pixels, of the field where it fails most
};

struct FlashReport {
    std::uint64_t frames = 0;
    std::vector<FlashSecond> failing;  // every second that fails, in order
    unsigned worstGeneral = 0;         // the most transitions over a quarter of a field
    unsigned worstRed = 0;
    double worstGeneralShare = 0.0;    // the most of a field flashing together
    double worstRedShare = 0.0;
    bool passes() const { return failing.empty(); }
};

class FlashAnalyser {
public:
    FlashAnalyser(int width, int height, FrameRate fps, double viewingDistance = defaultViewingDistance);
    // One frame: width × height RGB, top row first; `position` is the music's at this frame.
    void addFrame(const unsigned char* rgb, std::uint32_t position);
    // Judges the frames not judged yet; the report of every frame added.
    const FlashReport& finish();
    // The frames judged so far.
    const FlashReport& report() const { return report_; }
    // The 10° field in pixels.
    int fieldWidth() const { return fieldWidth_; }
    int fieldHeight() const { return fieldHeight_; }

private:
    struct Cell {
        float low = 0.0f, high = 0.0f;  // luminance extremes since the last general transition
        int direction = 0;              // +1 up, −1 down, 0 none yet
        float u = 0.0f, v = 0.0f;       // the chromaticity at the last red transition
        bool red = false;               // that state was saturated red
        bool started = false;
    };
    // One kind of transition (general or red): each cell's within a second either side of the
    // frame being judged, and each field's of the last second.
    struct Kind {
        std::vector<std::uint32_t> frames;  // cells × slots, a ring per cell
        std::vector<std::int8_t> directions;
        std::vector<std::uint16_t> first, count;
        std::vector<double> up, down;  // prefix sums of the pixels of cells turning at a frame
        std::vector<std::uint32_t> fieldFrames;  // fields × window, a ring per field
        std::vector<std::uint16_t> fieldFirst, fieldCount;
        std::vector<std::uint32_t> lastFrame;  // of each field's last transition (+1; 0 none)
        std::vector<std::int8_t> lastDirection;
        std::vector<float> lastShare;  // of the field its last transition covered
    };
    struct Verdict {
        unsigned transitions = 0;  // the most of a field's in the second ending at the frame
        double share = 0.0;        // of a field, the most a transition of a failing field covers
        int x = 0, y = 0;          // that field's centre, pixels
    };
    void push(Kind& kind, std::size_t cell, std::uint32_t frame, int direction);
    Verdict judge(Kind& kind, std::uint32_t frame);
    void judgeFrame(std::uint32_t frame);

    int width_, height_;
    int columns_, rows_, cellSize_;
    int fieldWidth_, fieldHeight_;  // pixels
    int fieldColumns_, fieldRows_;  // cells
    int fieldsAcross_, fieldsDown_;
    double fieldArea_;              // pixels
    unsigned window_;               // frames in one second
    unsigned slots_;                // a cell's ring: two seconds
    std::vector<Cell> cells_;
    std::vector<int> cellPixels_;
    std::vector<double> sums_;  // per cell R, G, B of a frame
    Kind general_, red_;
    std::vector<std::uint32_t> positions_;  // the last second's, a ring
    std::uint32_t frame_ = 0;               // frames added
    std::uint32_t judged_ = 0;              // frames judged
    FlashReport report_;
};
// The 10° field's rectangle, in pixels, in a picture `height` pixels high seen from
// `viewingDistance` picture heights.
void flashField(int height, double viewingDistance, int* fieldWidth, int* fieldHeight);

// The report as text: one line per failing second ("0:34.0  order 4 row 12  general: 10
// transitions, 38% of a field"), then the summary line.
// `firstFrame`: the show's frame the stream starts at, for the times.
std::string flashReportText(const FlashReport& report, FrameRate fps, std::uint64_t firstFrame,
                            double viewingDistance, int width, int height);
