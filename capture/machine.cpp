// The cores and memory a render may use (see machine.h).
#include "capture/machine.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr std::uint64_t megabyte = 1024 * 1024;
// A worker: the show's data and GL state, the drawn picture's colour, depth and read-back
// buffers, and the frames queued for the parent (measured: 105 MB at 640×480, 128 MB at 1080p,
// 229 MB at 2160p).
constexpr std::uint64_t workerBaseBytes = 100 * megabyte;
constexpr std::uint64_t workerBytesPerFramePixel = 16;
constexpr std::uint64_t workerBytesPerDrawnPixel = 12;
// ffmpeg with x264 on 15 cores (measured: 780 MB at 1080p, 2.4 GB at 2160p, 2.6 GB with the
// youtube preset), and the parent's frame buffers.
constexpr std::uint64_t encoderBaseBytes = 150 * megabyte;
constexpr std::uint64_t encoderBytesPerFramePixel = 330;

// The first number on the line of /proc/meminfo that starts with `key`, in bytes.
std::uint64_t meminfoBytes(const char* key)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, length, key) == 0)
            return std::strtoull(line.c_str() + length, nullptr, 10) * 1024;
    return 0;
}

// A number in a control group file; 0 for "max", a missing file or anything else.
std::uint64_t cgroupNumber(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// What this process's control group still allows, 0 when it sets no limit.
std::uint64_t cgroupRoomBytes()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // cgroup v2: "0::/path"
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const std::uint64_t limit = cgroupNumber(folder + "/memory.max");
        if (limit == 0)
            return 0;
        const std::uint64_t used = cgroupNumber(folder + "/memory.current");
        return limit > used ? limit - used : 1;
    }
    return 0;
}

}  // namespace

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1u : unsigned(count);
}

std::uint64_t availableMemoryBytes()
{
    if (const char* given = std::getenv("CAPTURE_MEMORY_MB"); given != nullptr && *given != '\0')
        return std::strtoull(given, nullptr, 10) * megabyte;
    const std::uint64_t machine = meminfoBytes("MemAvailable:");
    const std::uint64_t group = cgroupRoomBytes();
    if (machine == 0)
        return group;
    return group != 0 && group < machine ? group : machine;
}

RenderMemory renderMemory(int width, int height, unsigned supersample)
{
    const std::uint64_t framePixels = std::uint64_t(width) * std::uint64_t(height);
    // The 4:3 picture drawn inside the frame, at the supersampled size.
    const std::uint64_t pictureHeight = std::min<std::uint64_t>(height, width * 3ull / 4);
    const std::uint64_t drawnPixels =
        pictureHeight * (pictureHeight * 4 / 3) * supersample * supersample;
    RenderMemory need;
    need.perWorker = workerBaseBytes + workerBytesPerFramePixel * framePixels +
                     workerBytesPerDrawnPixel * drawnPixels;
    need.encoder = encoderBaseBytes + encoderBytesPerFramePixel * framePixels;
    return need;
}

unsigned jobsThatFit(const RenderMemory& need, std::uint64_t available, unsigned cores)
{
    if (available == 0)
        return cores;
    if (available <= need.encoder + need.perWorker)
        return 1;
    return unsigned(std::min<std::uint64_t>((available - need.encoder) / need.perWorker, 1u << 16));
}

std::string memoryText(std::uint64_t bytes)
{
    char text[32];
    if (bytes >= 1024 * megabyte)
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(1024 * megabyte));
    else
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(bytes / megabyte));
    return text;
}
