// The presets (see presets.h).
#include "capture/presets.h"

namespace {

Encoding youtubeEncoding()
{
    Encoding e;
    e.anyContainer = true;
    e.x264Preset = "faster";
    e.crf = 14;
    e.profile = "high";
    e.maxRateKbps = 68000;
    e.halfSecondGroups = true;
    e.bFrames = 2;
    e.bt709 = true;
    e.audioKbps = 384;
    return e;
}

Encoding partyEncoding()
{
    Encoding e;
    e.anyContainer = true;
    e.x264Preset = "faster";
    e.crf = 14;
    e.profile = "high";
    e.level = "4.2";
    e.maxRateKbps = 50000;
    e.halfSecondGroups = true;
    e.bFrames = 2;
    e.bt709 = true;
    e.audioKbps = 320;
    return e;
}

Encoding archiveEncoding()
{
    Encoding e;
    e.anyContainer = true;
    e.video = VideoCodec::ffv1;
    e.flac = true;
    e.faststart = false;
    return e;
}

}  // namespace

Encoding segmentEncoding()
{
    Encoding e = archiveEncoding();
    e.floatSound = true;
    return e;
}

namespace {

const CapturePreset presets[] = {
    {"youtube", 3840, 2160, 60, 48000, "show.mp4", youtubeEncoding()},
    {"party", 1920, 1080, 60, 48000, "show.mp4", partyEncoding()},
    {"archive", 640, 480, 60, 48000, "show.mkv", archiveEncoding()},
};

}  // namespace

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
