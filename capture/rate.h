// A frame rate as a fraction of whole numbers: 60 fps is 60/1, NTSC's 59.94 fps is exactly
// 60000/1001. Every moment is computed from it in integers (capture/frametime.h), so a render at
// 60000/1001 lands on the very sample the fraction says at every frame of the show.
#pragma once

#include <cstdint>
#include <string>

struct FrameRate {
    std::uint32_t frames = 60;  // frames …
    std::uint32_t seconds = 1;  // … in this many seconds; the fraction is kept in lowest terms
    constexpr FrameRate() = default;
    // A whole number of frames a second.
    constexpr FrameRate(std::uint32_t perSecond) : frames(perSecond) {}
    constexpr FrameRate(std::uint32_t frameCount, std::uint32_t secondCount)
        : frames(frameCount), seconds(secondCount) {}
    double perSecond() const { return double(frames) / double(seconds); }
    bool operator==(const FrameRate& other) const
    {
        return std::uint64_t(frames) * other.seconds == std::uint64_t(other.frames) * seconds;
    }
    bool operator!=(const FrameRate& other) const { return !(*this == other); }
};

// The largest numerator or denominator a rate is written with (60000/1001 and the like).
constexpr std::uint32_t maxFrameRateTerm = 1000000;

// "60" or "60000/1001": the form ffmpeg's -framerate takes and capture's --fps prints.
std::string frameRateText(const FrameRate& rate);
// Reads "N" or "N/D" (whole numbers, D ≥ 1, both up to maxFrameRateTerm) and brings it to lowest
// terms. False when the text is not such a fraction or its value is outside [low, high] frames
// a second.
bool parseFrameRate(const std::string& text, std::uint32_t low, std::uint32_t high, FrameRate* rate);
