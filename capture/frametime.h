// The virtual clock of an off-line render: frame n of a render at `fps` frames a second is shown
// at n / fps seconds. Every time is computed from the frame number, never by adding rounded
// steps, so no fraction of a millisecond or of a sample is ever lost: at 60 fps the frames fall at
// 0, 16, 33, 50, 66 … ms and frame 60 at exactly 1000 ms.
#pragma once

#include <cmath>
#include <cstdint>

// The tick count (milliseconds) of frame n: floor(n × 1000 / fps).
inline std::uint32_t frameMilliseconds(std::uint64_t frame, std::uint32_t fps)
{
    return static_cast<std::uint32_t>(frame * 1000u / fps);
}

// The first sample frame of frame n at `rate` samples a second: floor(n × rate / fps).
inline std::uint64_t frameFirstSample(std::uint64_t frame, std::uint32_t fps, std::uint32_t rate)
{
    return frame * rate / fps;
}

// A tolerance for times given in decimal seconds: 2.3 s × 10 fps is 22.999… in binary, and
// means frame 23.
constexpr double frameEpsilon = 1e-6;

// A frame count as a whole number; counts beyond 2^63 (--until 1e20 at 1000 fps) saturate there
// rather than wrap, which converting them would do.
inline std::uint64_t wholeFrames(double frames)
{
    constexpr double most = 9223372036854775807.0;
    return frames <= 0.0 ? 0 : frames >= most ? std::uint64_t(1) << 63 : std::uint64_t(frames);
}

// The frame on screen at `seconds` (the last frame that starts at or before it).
inline std::uint64_t frameAtSeconds(double seconds, std::uint32_t fps)
{
    return seconds <= 0.0 ? 0 : wholeFrames(std::floor(seconds * fps + frameEpsilon));
}

// How many frames start before `seconds`: the frames of a render that stops there.
inline std::uint64_t framesBeforeSeconds(double seconds, std::uint32_t fps)
{
    return seconds <= 0.0 ? 0 : wholeFrames(std::ceil(seconds * fps - frameEpsilon));
}
