// The parent's side of the worker pipe: a record whose header does not fit the render is refused
// before any buffer is sized from it, and a record that fits is read whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/jobs.h"

namespace {

// One case of the table: a header to send through the pipe and whether readJobRecord must take it.
// `what` names the case in failure messages.
struct Sent {
    const char* what;
    JobRecord record;
    bool accepted;
};

JobRecord frame(std::uint16_t width, std::uint16_t height, std::uint32_t sampleCount)
{
    JobRecord r;
    r.kind = 'F';
    r.width = width;
    r.height = height;
    r.sampleCount = sampleCount;
    return r;
}

JobRecord start(std::uint32_t sampleRate)
{
    JobRecord r;
    r.kind = 'S';
    r.sampleRate = sampleRate;
    r.frames = 100;
    return r;
}

}  // namespace

TEST(CaptureJobs, RecordHeadersAreCheckedBeforeBuffersAreSized)
{
    JobRecordLimits limits;
    limits.width = 4;
    limits.height = 2;
    limits.maxSampleCount = 8;
    // The limits allow 4 × 2 pixels and up to 8 samples. Fewer samples pass, since the sample
    // limit is a maximum and not a required count. The odd count of 7 is below that limit, so only
    // the stereo rule can refuse it.
    const Sent cases[] = {
        {"a frame as asked", frame(4, 2, 8), true},
        {"a frame with less sound", frame(4, 2, 2), true},
        {"a start at 48 kHz", start(48000), true},
        {"a frame wider than asked", frame(65535, 2, 8), false},
        {"a frame taller than asked", frame(4, 65535, 8), false},
        {"a frame with more sound than a frame's time", frame(4, 2, 0xFFFFFFFFu), false},
        {"an odd count of stereo samples", frame(4, 2, 7), false},
        {"a start with no sample rate", start(0), false},
        {"a start with a sample rate beyond any device", start(0xFFFFFFFFu), false},
    };
    for (const Sent& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The record, then as many payload bytes as its header claims when they are few (the
        // pipe holds them); a refused header is followed by nothing.
        std::vector<unsigned char> bytes(sizeof c.record);
        std::memcpy(bytes.data(), &c.record, sizeof c.record);
        // Of the accepted records only a frame carries a payload: the RGB bytes first, then the
        // samples as raw floats. An accepted start is its header alone.
        if (c.accepted && c.record.kind == 'F') {
            for (std::size_t i = 0; i < std::size_t(c.record.width) * c.record.height * 3; ++i)
                bytes.push_back(static_cast<unsigned char>(i * 7));
            const std::vector<float> sound(c.record.sampleCount, 0.25f);
            const auto* raw = reinterpret_cast<const unsigned char*>(sound.data());
            bytes.insert(bytes.end(), raw, raw + sound.size() * sizeof(float));
        }
        // Nobody reads yet, so the whole record has to fit in the pipe or this write would block.
        // The largest payload is 4 × 2 × 3 = 24 picture bytes and 8 × 4 = 32 bytes of sound.
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // With the write end closed, a reader that asks for more than was sent meets the end of
        // the file instead of waiting forever.
        close(fds[1]);

        JobWorker worker;
        worker.fd = fds[0];
        JobRecord got;
        std::vector<unsigned char> rgb;
        std::vector<float> samples;
        std::string error;
        const bool read = readJobRecord(&worker, limits, &got, &rgb, &samples, nullptr, &error);
        close(fds[0]);
        EXPECT_EQ(read, c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
            // Capacity is checked rather than size, because a buffer that was sized and then
            // cleared would still show its allocation here.
            EXPECT_EQ(rgb.capacity(), 0u) << "a buffer was sized from a refused header";
            EXPECT_EQ(samples.capacity(), 0u) << "a buffer was sized from a refused header";
        } else if (c.record.kind == 'F') {
            ASSERT_EQ(rgb.size(), std::size_t(c.record.width) * c.record.height * 3);
            // Byte 5 was sent as 5 × 7 = 35, so the picture was read from the right offset,
            // straight after the header.
            EXPECT_EQ(rgb[5], 35);
            ASSERT_EQ(samples.size(), c.record.sampleCount);
            EXPECT_EQ(samples.back(), 0.25f);
        } else {
            EXPECT_EQ(got.sampleRate, c.record.sampleRate);
        }
    }
}
