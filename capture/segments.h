// A render shared out as segments: --segment K/N renders the K-th of N equal stretches of the
// frames into a lossless file of its own (FFV1 and the render's float samples, tagged with
// where it belongs), on any machine with the same build; --join reads them back in order and
// feeds the one encoder exactly the frames and samples one render would have fed it, so the
// joined file decodes to the same frames and sound as that render's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/encoder.h"
#include "capture/options.h"

struct FrameStretch {
    std::uint64_t first = 0, end = 0;  // frames [first, end)
};

// The K-th (1 … N) of N equal stretches of `whole`: the first frame of K is
// first + (K − 1) × length / N.
FrameStretch segmentOfStretch(FrameStretch whole, unsigned k, unsigned n);

// What a segment's file says of itself (its tags).
struct SegmentTags {
    unsigned k = 0, n = 0;
    FrameStretch whole;        // the stretch the N segments share (its end estimated when open)
    bool openEnd = false;      // the last segment runs until the show ends by itself
    std::uint64_t firstFrame = 0;
    FrameRate fps;
    int width = 0, height = 0;
    std::uint32_t sampleRate = 0;
    std::string version;
};
std::vector<std::pair<std::string, std::string>> segmentMetadata(const SegmentTags& tags);
// Reads the tags from ffmpeg's metadata text of a file (;FFMETADATA1, KEY=value lines). False
// when it is not a segment's.
bool parseSegmentMetadata(const std::string& text, SegmentTags* tags);

// Joins the segments named in `options` into `outputPath`: checks they are 1/N … N/N of one
// render (any order on the command line), finds the chapters of the whole stretch, starts
// `encoder` (*started then set) and feeds it every frame and its sound. False with `error` set.
// A signal noted in `*interrupted` stops it (false, error "interrupted").
bool joinSegments(const CaptureOptions& options, const std::string& outputPath, Encoder* encoder,
                  bool* started, const volatile int* interrupted, std::string* error);
