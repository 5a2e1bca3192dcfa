// The virtual clock of an off-line render: frame n of a render at F/S frames a second (rate.h)
// is shown at n × S / F seconds. Every time is computed from the frame number in integers, never
// by adding rounded steps, so no fraction of a millisecond or of a sample is ever lost: at 60 fps
// the frames fall at 0, 16, 33, 50, 66 … ms and frame 60 at exactly 1000 ms; at 60000/1001 frame
// 60000 falls at exactly 1001 s, on sample 1001 × 48000.
#pragma once

#include <cmath>
#include <cstdint>

#include "capture/rate.h"

// The tick count (milliseconds) of frame n: floor(n × 1000 × S / F).
inline std::uint32_t frameMilliseconds(std::uint64_t frame, FrameRate fps)
{
    return static_cast<std::uint32_t>(static_cast<unsigned __int128>(frame) * 1000u * fps.seconds /
                                      fps.frames);
}

// The first sample frame of frame n at `rate` samples a second: floor(n × rate × S / F). The
// product is taken in 128 bits, so it never wraps whatever the terms of the rate.
inline std::uint64_t frameFirstSample(std::uint64_t frame, FrameRate fps, std::uint32_t rate)
{
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(frame) * rate * fps.seconds /
                                      fps.frames);
}

// Frame n's moment in seconds, for messages and chapters.
inline double frameSeconds(std::uint64_t frame, FrameRate fps)
{
    return double(frame) * fps.seconds / fps.frames;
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
inline std::uint64_t frameAtSeconds(double seconds, FrameRate fps)
{
    return seconds <= 0.0 ? 0
                          : wholeFrames(std::floor(seconds * fps.frames / fps.seconds + frameEpsilon));
}

// How many frames start before `seconds`: the frames of a render that stops there.
inline std::uint64_t framesBeforeSeconds(double seconds, FrameRate fps)
{
    return seconds <= 0.0 ? 0
                          : wholeFrames(std::ceil(seconds * fps.frames / fps.seconds - frameEpsilon));
}
