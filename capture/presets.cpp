// The presets (see presets.h): one row each, and the encoding that follows from a row.
#include "capture/presets.h"

#include "cmdline/optiontable.h"

namespace {

const CapturePreset presets[] = {
    {"youtube", 3840, 2160, 60, 48000, "show.mp4", VideoCodec::h264, "", 68000, 384,
     "3840x2160, 60 fps, H.264 High, groups of half a\n"
     "second, 2 B-frames, up to 68 Mb/s, BT.709;\n"
     "AAC 384 kb/s, 48 kHz; show.mp4"},
    {"party", 1920, 1080, 60, 48000, "show.mp4", VideoCodec::h264, "4.2", 50000, 320,
     "1920x1080, 60 fps, H.264 High level 4.2, up to\n"
     "50 Mb/s, BT.709; AAC 320 kb/s, 48 kHz; show.mp4"},
    {"archive", 640, 480, 60, 48000, "show.mkv", VideoCodec::ffv1, "", 0, 0,
     "640x480, 60 fps, lossless FFV1 (RGB) and FLAC,\n"
     "48 kHz, in Matroska; show.mkv"},
};

// The preset names' column in the help.
const std::size_t presetHelpColumn = 9;

// FFV1 with FLAC, in any container; Matroska wants no index moved to the front.
Encoding losslessEncoding()
{
    Encoding e;
    e.anyContainer = true;
    e.video = VideoCodec::ffv1;
    e.flac = true;
    e.faststart = false;
    return e;
}

}  // namespace

// FFV1 as the segments have it, or H.264 for the players of a site or a big screen: High profile
// at x264's "faster" and quality 14 under the preset's cap, closed groups of half a second with
// two B-frames, BT.709.
Encoding capturePresetEncoding(const CapturePreset& preset)
{
    if (preset.video == VideoCodec::ffv1)
        return losslessEncoding();
    Encoding e;
    e.anyContainer = true;
    e.x264Preset = "faster";
    e.crf = 14;
    e.profile = "high";
    e.level = preset.level;
    e.maxRateKbps = preset.maxRateKbps;
    e.halfSecondGroups = true;
    e.bFrames = 2;
    e.bt709 = true;
    e.audioKbps = preset.audioKbps;
    return e;
}

Encoding segmentEncoding()
{
    Encoding e = losslessEncoding();
    e.floatSound = true;
    return e;
}

const CapturePreset* findCapturePreset(const std::string& name)
{
    for (const CapturePreset& preset : presets)
        if (name == preset.name)
            return &preset;
    return nullptr;
}

std::string capturePresetNames()
{
    std::string names;
    for (const CapturePreset& preset : presets)
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
    return names;
}

std::string capturePresetHelp()
{
    std::string text;
    for (const CapturePreset& preset : presets)
        text += optionHelpLines(preset.name, nullptr, OptionValue::none, nullptr, preset.help,
                                {0, presetHelpColumn});
    text.pop_back();  // the option's help that holds these lines ends without a newline
    return text;
}
