// Segments of a render: N equal stretches cover the whole without a gap or an overlap, and a
// segment's tags read back as written; tags that are not a segment's are refused.
#include <gtest/gtest.h>

#include "capture/segments.h"

// Checks the arithmetic that cuts a stretch of frames into segments, and the metadata text that
// carries a segment's tags. The first test walks the segments in order and compares their borders;
// the second writes tags to text, parses them back, then spoils one tag at a time and expects a
// refusal.
TEST(CaptureSegments, StretchesCoverTheWhole)
{
    // 5311 divides by none of 2, 3 and 7, so the segments there can't all be the same length.
    for (const FrameStretch whole : {FrameStretch{0, 5311}, FrameStretch{300, 360}, FrameStretch{7, 10}}) {
        for (unsigned n : {1u, 2u, 3u, 7u}) {
            // With fewer frames than segments some part would have to be empty: 7:10 holds 3
            // frames, too few for 7 segments.
            if (whole.end - whole.first < n)
                continue;
            SCOPED_TRACE(std::to_string(n) + " of " + std::to_string(whole.first) + ":" +
                         std::to_string(whole.end));
            // Carries the end of the previous part; a larger first would be a gap, a smaller one
            // an overlap.
            std::uint64_t next = whole.first;
            for (unsigned k = 1; k <= n; ++k) {
                const FrameStretch part = segmentOfStretch(whole, k, n);
                EXPECT_EQ(part.first, next);
                EXPECT_GT(part.end, part.first);
                next = part.end;
            }
            EXPECT_EQ(next, whole.end);
        }
    }
    // 60 frames in 3 parts are 20 each, so the second starts at 300 + 20.
    EXPECT_EQ(segmentOfStretch({300, 360}, 2, 3).first, 320u);
}

TEST(CaptureSegments, TagsReadBack)
{
    SegmentTags tags;
    tags.k = 2;
    tags.n = 3;
    tags.whole = {300, 5311};
    tags.openEnd = true;
    // Fits the tags above: a third of 5011 frames is 1670 whole ones, and 300 + 1670 = 1970.
    tags.firstFrame = 1970;
    tags.fps = FrameRate(60000, 1001);
    tags.width = 3840;
    tags.height = 2160;
    tags.sampleRate = 48000;
    tags.version = "1.0.0";
    // The header line and a tag that isn't a segment's must not stop the parser.
    std::string text = ";FFMETADATA1\nencoder=Lavf\n";
    for (const auto& [key, value] : segmentMetadata(tags))
        text += key + "=" + value + "\n";
    SegmentTags read;
    ASSERT_TRUE(parseSegmentMetadata(text, &read));
    EXPECT_EQ(read.k, 2u);
    EXPECT_EQ(read.n, 3u);
    EXPECT_EQ(read.whole.first, 300u);
    EXPECT_EQ(read.whole.end, 5311u);
    EXPECT_TRUE(read.openEnd);
    EXPECT_EQ(read.firstFrame, 1970u);
    EXPECT_EQ(read.fps.frames, 60000u);
    EXPECT_EQ(read.fps.seconds, 1001u);
    EXPECT_EQ(read.width, 3840);
    EXPECT_EQ(read.sampleRate, 48000u);
    EXPECT_EQ(read.version, "1.0.0");

    // One tag wrong or missing at a time.
    const struct {
        const char* key;
        const char* value;  // null: left out
    } broken[] = {
        {"CAPTURE_SEGMENT", "4/3"},       {"CAPTURE_SEGMENT", "0/3"},
        {"CAPTURE_SEGMENT", nullptr},     {"CAPTURE_STRETCH", "500:300"},
        {"CAPTURE_FPS", "0"},             {"CAPTURE_SIZE", "3840"},
        {"CAPTURE_SAMPLE_RATE", "12"},    {"CAPTURE_FIRST_FRAME", "-1"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(std::string(b.key) + "=" + (b.value ? b.value : "(none)"));
        std::string changed = ";FFMETADATA1\n";
        // Starts from the good tags each time, so a refusal can only come from the one changed; a
        // null value matches neither branch and drops the line.
        for (const auto& [key, value] : segmentMetadata(tags)) {
            if (key != b.key)
                changed += key + "=" + value + "\n";
            else if (b.value != nullptr)
                changed += key + "=" + b.value + "\n";
        }
        EXPECT_FALSE(parseSegmentMetadata(changed, &read));
    }
}
