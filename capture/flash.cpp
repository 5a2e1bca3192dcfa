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
// The field's shape, WCAG's estimate of it: 341 × 256 pixels of 1024 × 768.
constexpr double fieldAspect = 341.0 / 256.0;
// Cells a sixtieth of the picture's height on a side (8 pixels at 480 lines): twenty down the
// field, and as large a share of the picture at every size, so the verdict does not depend on
// the size. A cell is about 0.4° at the default distance: detail finer than that averages out
// within it, as WCAG's exception for fine balanced patterns (under 0.1°) asks.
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

double fieldAreaPixels(int height, double viewingDistance)
{
    const double radius = viewingDistance * std::tan(halfFieldDegrees * M_PI / 180.0) * height;
    return M_PI * radius * radius;
}

}  // namespace

void flashField(int height, double viewingDistance, int* fieldWidth, int* fieldHeight)
{
    const double area = fieldAreaPixels(height, viewingDistance);
    *fieldHeight = std::max(1, int(std::lround(std::sqrt(area / fieldAspect))));
    *fieldWidth = std::max(1, int(std::lround(std::sqrt(area * fieldAspect))));
}

FlashAnalyser::FlashAnalyser(int width, int height, FrameRate fps, double viewingDistance)
    : width_(width), height_(height)
{
    cellSize_ = std::max(1, height / cellsPerHeight);
    columns_ = (width + cellSize_ - 1) / cellSize_;
    rows_ = (height + cellSize_ - 1) / cellSize_;
    flashField(height, viewingDistance, &fieldWidth_, &fieldHeight_);
    fieldArea_ = fieldAreaPixels(height, viewingDistance);
    fieldColumns_ = std::clamp(int(std::lround(double(fieldWidth_) / cellSize_)), 1, columns_);
    fieldRows_ = std::clamp(int(std::lround(double(fieldHeight_) / cellSize_)), 1, rows_);
    fieldsAcross_ = columns_ - fieldColumns_ + 1;
    fieldsDown_ = rows_ - fieldRows_ + 1;
    window_ = std::clamp(unsigned(std::lround(fps.perSecond())), 1u, 30000u);
    slots_ = 2 * window_;
    const std::size_t cells = std::size_t(columns_) * rows_;
    const std::size_t fields = std::size_t(fieldsAcross_) * fieldsDown_;
    cells_.assign(cells, Cell{});
    cellPixels_.assign(cells, 0);
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x)
            cellPixels_[std::size_t(y) * columns_ + x] =
                (std::min(width, (x + 1) * cellSize_) - x * cellSize_) *
                (std::min(height, (y + 1) * cellSize_) - y * cellSize_);
    sums_.assign(cells * 3, 0.0);
    for (Kind* kind : {&general_, &red_}) {
        kind->frames.assign(cells * slots_, 0);
        kind->directions.assign(cells * slots_, 0);
        kind->first.assign(cells, 0);
        kind->count.assign(cells, 0);
        kind->up.assign(std::size_t(columns_ + 1) * (rows_ + 1), 0.0);
        kind->down = kind->up;
        kind->fieldFrames.assign(fields * window_, 0);
        kind->fieldFirst.assign(fields, 0);
        kind->fieldCount.assign(fields, 0);
        kind->lastFrame.assign(fields, 0);
        kind->lastDirection.assign(fields, 0);
        kind->lastShare.assign(fields, 0.0f);
    }
    positions_.assign(window_, 0);
}

void FlashAnalyser::push(Kind& kind, std::size_t cell, std::uint32_t frame, int direction)
{
    // At most one transition a frame: the two seconds a cell's ring spans fit in its slots.
    const std::size_t at = cell * slots_ + (kind.first[cell] + kind.count[cell]) % slots_;
    kind.frames[at] = frame;
    kind.directions[at] = std::int8_t(direction);
    ++kind.count[cell];
}

void FlashAnalyser::addFrame(const unsigned char* rgb, std::uint32_t position)
{
    std::fill(sums_.begin(), sums_.end(), 0.0);
    for (int y = 0; y < height_; ++y) {
        const unsigned char* row = rgb + std::size_t(y) * width_ * 3;
        double* cellRow = sums_.data() + std::size_t(y / cellSize_) * columns_ * 3;
        for (int x = 0; x < width_; ++x) {
            double* cell = cellRow + std::size_t(x / cellSize_) * 3;
            cell[0] += linearTable.values[row[x * 3]];
            cell[1] += linearTable.values[row[x * 3 + 1]];
            cell[2] += linearTable.values[row[x * 3 + 2]];
        }
    }
    const std::uint32_t frame = frame_;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const double pixels = cellPixels_[i];
        const float r = float(sums_[i * 3] / pixels), g = float(sums_[i * 3 + 1] / pixels),
                    b = float(sums_[i * 3 + 2] / pixels);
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
        if (!cell.started) {
            cell = Cell{luminance, luminance, 0, u, v, red, true};
            continue;
        }
        // General: a turn of 0.1 from the peak or valley since the last transition.
        cell.high = std::max(cell.high, luminance);
        cell.low = std::min(cell.low, luminance);
        if (cell.direction >= 0 && cell.high - luminance >= generalStep && luminance < darkerBelow) {
            push(general_, i, frame, -1);
            cell.direction = -1;
            cell.low = cell.high = luminance;
        } else if (cell.direction <= 0 && luminance - cell.low >= generalStep && cell.low < darkerBelow) {
            push(general_, i, frame, 1);
            cell.direction = 1;
            cell.low = cell.high = luminance;
        }
        // Red: to or from a saturated red, far enough in chromaticity.
        if ((red || cell.red) && red != cell.red &&
            std::hypot(u - cell.u, v - cell.v) > redChromaStep) {
            push(red_, i, frame, red ? 1 : -1);
            cell.u = u;
            cell.v = v;
            cell.red = red;
        } else if (red == cell.red) {
            cell.u = u;
            cell.v = v;
        }
    }
    positions_[frame % window_] = position;
    ++frame_;
    // Frame f is judged once the second after it is in.
    if (frame_ >= window_)
        judgeFrame(frame_ - window_);
}

const FlashReport& FlashAnalyser::finish()
{
    while (judged_ < frame_)
        judgeFrame(judged_);
    return report_;
}

void FlashAnalyser::judgeFrame(std::uint32_t frame)
{
    const Verdict general = judge(general_, frame);
    const Verdict red = judge(red_, frame);
    judged_ = frame + 1;
    report_.frames = judged_;
    report_.worstGeneral = std::max(report_.worstGeneral, general.transitions);
    report_.worstRed = std::max(report_.worstRed, red.transitions);
    const bool fails = general.transitions > transitionsPerSecond || red.transitions > transitionsPerSecond;
    if (!fails)
        return;
    report_.worstGeneralShare = std::max(report_.worstGeneralShare, general.share);
    report_.worstRedShare = std::max(report_.worstRedShare, red.share);
    const std::uint64_t secondStart = frame / window_ * std::uint64_t(window_);
    if (report_.failing.empty() || report_.failing.back().firstFrame != secondStart) {
        FlashSecond second;
        second.firstFrame = secondStart;
        second.position = positions_[frame % window_];
        report_.failing.push_back(second);
    }
    FlashSecond& second = report_.failing.back();
    second.generalTransitions = std::max(second.generalTransitions, general.transitions);
    second.redTransitions = std::max(second.redTransitions, red.transitions);
    const Verdict& worse = general.share >= red.share ? general : red;
    if (worse.share > std::max(second.generalShare, second.redShare)) {
        second.fieldX = worse.x;
        second.fieldY = worse.y;
    }
    second.generalShare = std::max(second.generalShare, general.share);
    second.redShare = std::max(second.redShare, red.share);
}

FlashAnalyser::Verdict FlashAnalyser::judge(Kind& kind, std::uint32_t frame)
{
    // The cells that turn at `frame` and flash: seven of their transitions within one second
    // that holds this one. A cell's ring keeps the transitions from a second before on.
    const std::size_t stride = std::size_t(columns_) + 1;
    bool any = false;
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) {
            const std::size_t i = std::size_t(y) * columns_ + x;
            const std::size_t base = i * slots_;
            while (kind.count[i] > 0 && kind.frames[base + kind.first[i]] + window_ <= frame) {
                kind.first[i] = std::uint16_t((kind.first[i] + 1) % slots_);
                --kind.count[i];
            }
            int turn = 0;
            const unsigned n = kind.count[i];
            auto at = [&](unsigned k) { return kind.frames[base + (kind.first[i] + k) % slots_]; };
            for (unsigned k = 0; k < n && turn == 0; ++k) {
                if (at(k) != frame)
                    continue;
                // Seven in a row around it spanning under a second with it.
                const unsigned from = k >= transitionsPerSecond ? k - transitionsPerSecond : 0;
                for (unsigned j = from; j <= k && j + transitionsPerSecond < n; ++j)
                    if (at(j + transitionsPerSecond) - at(j) < window_) {
                        turn = kind.directions[base + (kind.first[i] + k) % slots_];
                        break;
                    }
            }
            any = any || turn != 0;
            const double pixels = cellPixels_[i];
            const std::size_t p = (y + 1) * stride + x + 1;
            kind.up[p] = (turn > 0 ? pixels : 0.0) + kind.up[p - 1] + kind.up[p - stride] -
                         kind.up[p - stride - 1];
            kind.down[p] = (turn < 0 ? pixels : 0.0) + kind.down[p - 1] + kind.down[p - stride] -
                           kind.down[p - stride - 1];
        }

    Verdict verdict;
    auto sum = [&](const std::vector<double>& table, int x, int y) {
        return table[(y + fieldRows_) * stride + x + fieldColumns_] - table[y * stride + x + fieldColumns_] -
               table[(y + fieldRows_) * stride + x] + table[y * stride + x];
    };
    for (int y = 0; y < fieldsDown_; ++y)
        for (int x = 0; x < fieldsAcross_; ++x) {
            const std::size_t f = std::size_t(y) * fieldsAcross_ + x;
            const std::size_t base = f * window_;
            while (kind.fieldCount[f] > 0 && kind.fieldFrames[base + kind.fieldFirst[f]] + window_ <= frame) {
                kind.fieldFirst[f] = std::uint16_t((kind.fieldFirst[f] + 1) % window_);
                --kind.fieldCount[f];
            }
            if (any) {
                const double up = sum(kind.up, x, y), down = sum(kind.down, x, y);
                const double share = (up + down) / fieldArea_;
                if (share > fieldShare) {
                    const int direction = up >= down ? 1 : -1;
                    // A run of frames turning the same way is one transition.
                    if (kind.lastFrame[f] != frame || kind.lastDirection[f] != direction) {
                        kind.fieldFrames[base + (kind.fieldFirst[f] + kind.fieldCount[f]++) % window_] = frame;
                        kind.lastShare[f] = float(share);
                    } else {
                        kind.lastShare[f] = std::max(kind.lastShare[f], float(share));
                    }
                    kind.lastFrame[f] = frame + 1;
                    kind.lastDirection[f] = std::int8_t(direction);
                }
            }
            const unsigned transitions = kind.fieldCount[f];
            const double share = transitions > 0 ? kind.lastShare[f] : 0.0;
            if (transitions > verdict.transitions ||
                (transitions == verdict.transitions && share > verdict.share)) {
                verdict.transitions = transitions;
                verdict.share = share;
                verdict.x = std::min(width_, (2 * x + fieldColumns_) * cellSize_ / 2);
                verdict.y = std::min(height_, (2 * y + fieldRows_) * cellSize_ / 2);
            }
        }
    return verdict;
}

std::string flashReportText(const FlashReport& report, FrameRate fps, std::uint64_t firstFrame,
                            double viewingDistance, int width, int height)
{
    std::string text;
    char line[400];
    for (const FlashSecond& second : report.failing) {
        const double seconds = frameSeconds(firstFrame + second.firstFrame, fps);
        std::snprintf(line, sizeof line,
                      "%d:%04.1f  order %u row %u  %u general, %u red transitions in one second "
                      "over %.0f%% of a field around (%d, %d)\n",
                      int(seconds) / 60, seconds - 60.0 * (int(seconds) / 60),
                      second.position & 0xFFFFu, second.position >> 16, second.generalTransitions,
                      second.redTransitions, 100.0 * std::max(second.generalShare, second.redShare),
                      second.fieldX, second.fieldY);
        text += line;
    }
    int fieldWidth = 0, fieldHeight = 0;
    flashField(height, viewingDistance, &fieldWidth, &fieldHeight);
    const double seconds = frameSeconds(report.frames, fps);
    std::snprintf(line, sizeof line,
                  "flash report: %s: %zu of %.0f s fail; at most %u general and %u red transitions "
                  "in one second over a quarter of a field (6 allowed)%s; %dx%d at %s fps, "
                  "10-degree field %dx%d (%.3g picture heights away)\n",
                  report.passes() ? "passes" : "FAILS", report.failing.size(), std::ceil(seconds),
                  report.worstGeneral, report.worstRed,
                  report.passes() ? ""
                                  : (", flashing over up to " +
                                     std::to_string(int(std::lround(100.0 * std::max(
                                         report.worstGeneralShare, report.worstRedShare)))) +
                                     "% of a field").c_str(),
                  width, height, frameRateText(fps).c_str(), fieldWidth, fieldHeight,
                  viewingDistance);
    text += line;
    return text;
}
