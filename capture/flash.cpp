// The flash-safety test (see flash.h).
#include "capture/flash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/frametime.h"

namespace {

constexpr float generalStep = 0.1f;       // of the largest relative luminance, 1.0
constexpr float darkerBelow = 0.8f;
constexpr float saturatedRed = 0.8f;      // R / (R + G + B)
constexpr float redChromaStep = 0.2f;     // in u′v′
constexpr double fieldShare = 0.25;       // of a 10° field
constexpr unsigned transitionsPerSecond = 6;  // three flashes
constexpr double halfFieldDegrees = 5.0;
// Cells of about this many pixels on a side: fine enough for a field of a third of the height
// at 480 lines (160 pixels, 20 cells).
constexpr int cellsPerHeight = 60;

float linear(unsigned char value)
{
    const float c = value / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

struct LinearTable {
    float values[256];
    LinearTable()
    {
        for (int i = 0; i < 256; ++i)
            values[i] = linear(static_cast<unsigned char>(i));
    }
};
const LinearTable linearTable;

}  // namespace

FlashAnalyser::FlashAnalyser(int width, int height, FrameRate fps, double viewingDistance)
    : width_(width), height_(height)
{
    cellSize_ = std::max(1, height / cellsPerHeight);
    columns_ = (width + cellSize_ - 1) / cellSize_;
    rows_ = (height + cellSize_ - 1) / cellSize_;
    const double side = 2.0 * viewingDistance * std::tan(halfFieldDegrees * M_PI / 180.0) * height;
    field_ = std::max(1, std::min({int(std::lround(side / cellSize_)), columns_, rows_}));
    framesPerSecond_ = std::max(1u, unsigned(std::lround(fps.perSecond())));
    cells_.assign(std::size_t(columns_) * rows_, Cell{});
    generalMarks_.assign(cells_.size(), 0);
    redMarks_.assign(cells_.size(), 0);
    generalEvents_.assign(framesPerSecond_, false);
    redEvents_.assign(framesPerSecond_, false);
}

void FlashAnalyser::addFrame(const unsigned char* rgb, std::uint32_t position)
{
    std::vector<double> sums(cells_.size() * 4, 0.0);  // R, G, B, pixels
    for (int y = 0; y < height_; ++y) {
        const unsigned char* row = rgb + std::size_t(y) * width_ * 3;
        double* cellRow = sums.data() + std::size_t(y / cellSize_) * columns_ * 4;
        for (int x = 0; x < width_; ++x) {
            double* cell = cellRow + std::size_t(x / cellSize_) * 4;
            cell[0] += linearTable.values[row[x * 3]];
            cell[1] += linearTable.values[row[x * 3 + 1]];
            cell[2] += linearTable.values[row[x * 3 + 2]];
            cell[3] += 1.0;
        }
    }
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const double pixels = std::max(1.0, sums[i * 4 + 3]);
        const float r = float(sums[i * 4] / pixels), g = float(sums[i * 4 + 1] / pixels),
                    b = float(sums[i * 4 + 2] / pixels);
        const float luminance = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        // CIE XYZ of linear sRGB (D65), then u′v′.
        const float X = 0.4124f * r + 0.3576f * g + 0.1805f * b;
        const float Y = luminance;
        const float Z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
        const float d = X + 15.0f * Y + 3.0f * Z;
        const float u = d > 0.0f ? 4.0f * X / d : 0.1978f;  // black: the white point's
        const float v = d > 0.0f ? 9.0f * Y / d : 0.4683f;
        const bool red = r + g + b > 0.0f && r / (r + g + b) >= saturatedRed;
        Cell& cell = cells_[i];
        generalMarks_[i] = 0;
        redMarks_[i] = 0;
        if (!cell.started) {
            cell = Cell{luminance, luminance, 0, u, v, red, true};
            continue;
        }
        // General: a turn of 0.1 from the extreme since the last transition.
        cell.high = std::max(cell.high, luminance);
        cell.low = std::min(cell.low, luminance);
        if (cell.direction >= 0 && cell.high - luminance >= generalStep && luminance < darkerBelow) {
            generalMarks_[i] = 1;
            cell.direction = -1;
            cell.low = cell.high = luminance;
        } else if (cell.direction <= 0 && luminance - cell.low >= generalStep && cell.low < darkerBelow) {
            generalMarks_[i] = 1;
            cell.direction = 1;
            cell.low = cell.high = luminance;
        }
        // Red: to or from a saturated red, far enough in chromaticity.
        if ((red || cell.red) && red != cell.red &&
            std::hypot(u - cell.u, v - cell.v) > redChromaStep) {
            redMarks_[i] = 1;
            cell.u = u;
            cell.v = v;
            cell.red = red;
        } else if (red == cell.red) {
            cell.u = u;
            cell.v = v;
        }
    }
    countSecond(fieldCovered(generalMarks_), fieldCovered(redMarks_), position);
}

// True when the marked cells cover more than a quarter of some field-sized square.
bool FlashAnalyser::fieldCovered(const std::vector<std::uint8_t>& marks) const
{
    // Sums over rectangles from a table of prefix sums.
    std::vector<int> sums(std::size_t(columns_ + 1) * (rows_ + 1), 0);
    auto at = [this, &sums](int x, int y) -> int& { return sums[std::size_t(y) * (columns_ + 1) + x]; };
    bool any = false;
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) {
            const int mark = marks[std::size_t(y) * columns_ + x];
            any = any || mark != 0;
            at(x + 1, y + 1) = mark + at(x, y + 1) + at(x + 1, y) - at(x, y);
        }
    if (!any)
        return false;
    const int limit = int(std::floor(fieldShare * field_ * field_));
    for (int y = 0; y + field_ <= rows_; ++y)
        for (int x = 0; x + field_ <= columns_; ++x)
            if (at(x + field_, y + field_) - at(x, y + field_) - at(x + field_, y) + at(x, y) > limit)
                return true;
    return false;
}

void FlashAnalyser::countSecond(bool general, bool red, std::uint32_t position)
{
    const std::size_t slot = std::size_t(frame_ % framesPerSecond_);
    generalInWindow_ += unsigned(general) - unsigned(generalEvents_[slot]);
    redInWindow_ += unsigned(red) - unsigned(redEvents_[slot]);
    generalEvents_[slot] = general;
    redEvents_[slot] = red;
    report_.worstGeneral = std::max(report_.worstGeneral, generalInWindow_);
    report_.worstRed = std::max(report_.worstRed, redInWindow_);
    if (generalInWindow_ > transitionsPerSecond || redInWindow_ > transitionsPerSecond) {
        const std::uint64_t secondStart = frame_ / framesPerSecond_ * framesPerSecond_;
        if (report_.failing.empty() || report_.failing.back().firstFrame != secondStart)
            report_.failing.push_back(FlashSecond{secondStart, position, 0, 0});
        FlashSecond& second = report_.failing.back();
        second.generalTransitions = std::max(second.generalTransitions, generalInWindow_);
        second.redTransitions = std::max(second.redTransitions, redInWindow_);
    }
    ++frame_;
    report_.frames = frame_;
}

std::string flashReportText(const FlashReport& report, FrameRate fps, std::uint64_t firstFrame,
                            double viewingDistance, int width, int height)
{
    std::string text;
    char line[320];
    for (const FlashSecond& second : report.failing) {
        const double seconds = frameSeconds(firstFrame + second.firstFrame, fps);
        std::snprintf(line, sizeof line,
                      "%d:%04.1f  order %u row %u  %u general, %u red transitions in one second\n",
                      int(seconds) / 60, seconds - 60.0 * (int(seconds) / 60),
                      second.position & 0xFFFFu, second.position >> 16, second.generalTransitions,
                      second.redTransitions);
        text += line;
    }
    const double seconds = frameSeconds(report.frames, fps);
    std::snprintf(line, sizeof line,
                  "flash report: %s: %zu of %.0f s fail; at most %u general and %u red transitions "
                  "in any one second (6 allowed); %dx%d at %s fps, 10-degree field at %.2g "
                  "picture heights\n",
                  report.passes() ? "passes" : "FAILS", report.failing.size(), std::ceil(seconds),
                  report.worstGeneral, report.worstRed, width, height, frameRateText(fps).c_str(),
                  viewingDistance);
    text += line;
    return text;
}
