// The archive preset is lossless: every frame decoded from its Matroska file is, byte for byte,
// the frame the show drew (as a worker of the render hands it on, before any encoder), and its
// sound is the render's to within the 24 bits FLAC keeps. The stretch crosses the cut from
// Scene 1 to Scene 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "capture/encoder.h"
#include "capture/jobs.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int width = 640, height = 480;
constexpr int frames = 15;  // 34.5 s to 36 s at 10 fps
const std::vector<std::string> stretch = {"--fps", "10", "--from", "34.5", "--until", "36",
                                          "--data", SHOW_DATA_DIR, "--quiet"};

}  // namespace

TEST(CaptureArchive, EveryDecodedFrameIsTheFramebuffer)
{
    if (!ffmpegHasEncoder("ffv1"))
        GTEST_SKIP() << "no ffmpeg with FFV1";
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string file = (dir.path / "archive.mkv").string();
    std::string arguments = "--preset archive -o " + ::quoted(std::filesystem::path(file));
    for (const std::string& argument : stretch)
        arguments += " " + ::quoted(std::filesystem::path(argument));
    ASSERT_EQ(runProgram(CAPTURE_PROGRAM, arguments), 0) << arguments;

    // The frames as the show drew them: a worker of a one-process render sends them all.
    std::vector<std::string> workerArguments = stretch;
    workerArguments.insert(workerArguments.end(),
                           {"--size", "640x480", "--sample-rate", "48000", "--worker", "0/1"});
    JobWorker worker;
    std::string error;
    ASSERT_TRUE(startJobWorker(CAPTURE_PROGRAM, workerArguments, &worker, &error)) << error;
    std::vector<std::vector<unsigned char>> drawn;
    std::vector<std::vector<float>> sound;
    JobRecordLimits limits;
    limits.width = width;
    limits.height = height;
    limits.maxSampleCount = 2 * (48000 / 10 + 1);
    JobRecord record;
    std::vector<unsigned char> rgb;
    std::vector<float> samples;
    bool ok = readJobRecord(&worker, limits, &record, &rgb, &samples, nullptr, &error);
    ok = ok && record.kind == 'S' && record.sampleRate == 48000;
    while (ok && int(drawn.size()) < frames) {
        ok = readJobRecord(&worker, limits, &record, &rgb, &samples, nullptr, &error) &&
             record.kind == 'F';
        if (ok) {
            drawn.push_back(rgb);
            sound.push_back(samples);
        }
    }
    std::vector<JobWorker> workers = {worker};
    stopJobWorkers(&workers);
    ASSERT_TRUE(ok) << error;

    std::string decoded;
    ASSERT_TRUE(runFfmpegForOutput({"-hide_banner", "-loglevel", "error", "-i", "file:" + file,
                                    "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                   &decoded, &error))
        << error;
    const std::size_t frameBytes = std::size_t(width) * height * 3;
    ASSERT_EQ(decoded.size(), frames * frameBytes);
    for (int n = 0; n < frames; ++n)
        EXPECT_EQ(std::memcmp(decoded.data() + n * frameBytes, drawn[n].data(), frameBytes), 0)
            << "frame " << n << " of the stretch";

    std::string heard;
    ASSERT_TRUE(runFfmpegForOutput({"-hide_banner", "-loglevel", "error", "-i", "file:" + file,
                                    "-map", "0:a", "-f", "f32le", "pipe:1"},
                                   &heard, &error))
        << error;
    std::vector<float> rendered;
    for (const std::vector<float>& block : sound)
        rendered.insert(rendered.end(), block.begin(), block.end());
    ASSERT_EQ(heard.size(), rendered.size() * sizeof(float));
    double worst = 0.0, loudest = 0.0;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        float value;
        std::memcpy(&value, heard.data() + i * sizeof(float), sizeof value);
        worst = std::max(worst, double(std::fabs(value - rendered[i])));
        loudest = std::max(loudest, double(std::fabs(rendered[i])));
    }
    EXPECT_GT(loudest, 0.01) << "the stretch is silent";
    EXPECT_LE(worst, 1.0 / (1 << 23)) << "the sound differs by more than 24 bits keep";
}
