// What a render may take of the machine it runs on: the cores this process may run on (its CPU
// affinity, as taskset or a batch system's allocation sets it, not the machine's count) and the
// memory available to it (the kernel's MemAvailable, within the control group's limit), and
// what a render of a given size needs of it, so that --jobs is refused before anything is
// written rather than the kernel killing a worker or ffmpeg for want of memory half-way.
#pragma once

#include <cstdint>
#include <string>

// The cores in this process's CPU affinity (at least 1).
unsigned usableCores();

// Bytes of memory a render may use: $CAPTURE_MEMORY_MB when set, else the smaller of the
// machine's available memory and what the control group still allows. 0 when unknown.
std::uint64_t availableMemoryBytes();

// What one render needs: every worker holds the show and its pictures, the one encoder (ffmpeg,
// with x264's frame threads and look-ahead) holds many frames besides the parent's buffers.
// Conservative figures from renders at 640×480, 1080p and 2160p (docs/capture.md).
struct RenderMemory {
    std::uint64_t perWorker = 0;
    std::uint64_t encoder = 0;  // ffmpeg and the process that feeds it
};
RenderMemory renderMemory(int width, int height, unsigned supersample);

// The most workers that fit in `available` bytes beside the encoder (at least 1; every core
// when the memory is unknown).
unsigned jobsThatFit(const RenderMemory& need, std::uint64_t available, unsigned cores);

// "1.2 GB", "340 MB".
std::string memoryText(std::uint64_t bytes);
