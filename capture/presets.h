// How a video is encoded, and the presets that choose it for where the video goes:
//   youtube  3840×2160 at 60 fps, H.264 High, closed groups of pictures of half a second, two
//            B-frames, a quality that lands in the site's 53–68 Mb/s class for 2160p60 (a cap
//            of 68 Mb/s), BT.709 colour tagged; AAC-LC 48 kHz stereo at 384 kb/s.
//   party    1920×1080 at 60 fps, H.264 High at level 4.2 (what big-screen players take), capped
//            at level 4.2's 50 Mb/s, BT.709; AAC 48 kHz at 320 kb/s.
//   archive  the show's own 640×480 at 60 fps, FFV1 on planar RGB (every decoded frame is the
//            framebuffer) and FLAC (24 bits), in Matroska.
// Without a preset a video is H.264 (veryfast, quality 16) with AAC at 192 kb/s and 44.1 kHz.
// Every setting a preset makes can be given on its own (--size, --fps, --depth, --sample-rate,
// --crf, --audio-kbps, -o) and wins over the preset's.
#pragma once

#include <cstdint>
#include <string>

enum class VideoCodec {
    h264,  // libx264 (MPEG-4 Part 2 when this ffmpeg has none)
    ffv1,  // lossless, on planar RGB
};

struct Encoding {
    VideoCodec video = VideoCodec::h264;
    std::string x264Preset = "veryfast";
    int crf = 16;                 // x264's constant quality
    std::string profile;          // "high" (high10 at 10 bits); empty: x264's choice
    std::string level;            // "4.2"; empty: x264's choice
    unsigned maxRateKbps = 0;     // 0: no cap
    bool halfSecondGroups = false; // closed groups of pictures of half the frame rate
    int bFrames = -1;             // -1: x264's choice
    bool bt709 = false;           // convert with and tag BT.709 (limited range)
    unsigned depth = 8;           // bits per component of the picture: 8 or 10
    bool flac = false;            // the sound as FLAC, not AAC
    bool floatSound = false;      // the sound as the render's own 32-bit floats (segments)
    unsigned audioKbps = 192;     // AAC's bit rate
    bool faststart = true;        // MP4: the index first, so a player starts at once
    // The codecs above in any container; false (no preset): only in MP4, QuickTime and M4V,
    // the others get ffmpeg's own choice for their kind.
    bool anyContainer = false;
};

// One preset: what sets it apart; the rest of its encoding follows from its codec
// (capturePresetEncoding).
struct CapturePreset {
    const char* name;
    int width, height;
    std::uint32_t fps;
    std::uint32_t sampleRate;
    const char* output;    // the default file name
    VideoCodec video;
    const char* level;     // H.264's level; "": x264's choice
    unsigned maxRateKbps;  // H.264's cap
    unsigned audioKbps;    // AAC's bit rate (FFV1 goes with FLAC)
    const char* help;      // its lines in capture --help, after its name
};

// The encoding a preset makes.
Encoding capturePresetEncoding(const CapturePreset& preset);

// A segment's encoding (--segment): FFV1 and the render's float samples, so --join hands the
// encoder exactly what one render would.
Encoding segmentEncoding();

// The preset of that name, or null.
const CapturePreset* findCapturePreset(const std::string& name);
// "youtube, party, archive".
std::string capturePresetNames();
// The presets' lines in capture --help: each name, then what it makes.
std::string capturePresetHelp();
