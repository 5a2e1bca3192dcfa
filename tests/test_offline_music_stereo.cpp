// The stereo mix of the show's music, measured on the module musicgen writes as the off-line
// music layer renders it: how wide the whole song is (the side signal against the mid), that
// left and right stay alike in every order (no part of the song turns hollow in mono), that the
// low end stays in the middle, and that nothing clips.
//
// The measurements are checked on plain test signals before they judge the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "music/music.h"
#include "music/offline.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr double pi = 3.14159265358979323846;
constexpr std::uint32_t rate = 44100;
constexpr int orderCount = 10;
constexpr double lowEndHz = 150.0;

// RBJ low-pass biquad; two of them with these Qs make a fourth-order Butterworth filter.
struct LowPass {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    LowPass(double cutoff, double q)
    {
        const double w = 2.0 * pi * cutoff / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - c) / 2.0 / a0;
        b1 = (1.0 - c) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct BandBelow {
    LowPass first{lowEndHz, 0.5412}, second{lowEndHz, 1.3066};
    double run(double x) { return second.run(first.run(x)); }
};

// Energy sums over a stretch of stereo signal.
struct StereoSums {
    double left = 0, right = 0, cross = 0;  // L², R², L·R
    double mid = 0, side = 0;               // ((L+R)/2)², ((L−R)/2)²
    double lowMid = 0, lowSide = 0;         // the same below lowEndHz

    void add(double l, double r, double lowL, double lowR)
    {
        left += l * l;
        right += r * r;
        cross += l * r;
        mid += 0.25 * (l + r) * (l + r);
        side += 0.25 * (l - r) * (l - r);
        lowMid += 0.25 * (lowL + lowR) * (lowL + lowR);
        lowSide += 0.25 * (lowL - lowR) * (lowL - lowR);
    }
    void add(const StereoSums& o)
    {
        left += o.left, right += o.right, cross += o.cross;
        mid += o.mid, side += o.side, lowMid += o.lowMid, lowSide += o.lowSide;
    }
    double correlation() const { return cross / std::sqrt(left * right); }
    static double decibels(double ratio) { return 10.0 * std::log10(ratio); }
    double sideToMid() const { return decibels(side / mid); }
    double lowSideToLowMid() const { return decibels(lowSide / lowMid); }
    double lowSideToMid() const { return decibels(lowSide / mid); }
};

// Sums of interleaved stereo `samples`, split at the frames in `starts` (ascending, the first 0):
// one StereoSums per stretch, the last running to the end.
std::vector<StereoSums> measure(const std::vector<float>& samples, const std::vector<std::size_t>& starts,
                                double* peak)
{
    std::vector<StereoSums> sums(starts.size());
    BandBelow lowLeft, lowRight;
    std::size_t stretch = 0;
    *peak = 0.0;
    for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
        while (stretch + 1 < starts.size() && frame >= starts[stretch + 1])
            ++stretch;
        const double l = samples[2 * frame], r = samples[2 * frame + 1];
        sums[stretch].add(l, r, lowLeft.run(l), lowRight.run(r));
        *peak = std::max(*peak, std::max(std::fabs(l), std::fabs(r)));
    }
    return sums;
}

std::vector<float> toneMix(double hz, double leftGain, double rightGain, double seconds)
{
    std::vector<float> samples;
    for (int i = 0; i < int(seconds * rate); ++i) {
        const double v = 0.5 * std::sin(2.0 * pi * hz * i / rate);
        samples.push_back(float(leftGain * v));
        samples.push_back(float(rightGain * v));
    }
    return samples;
}

// Equal when infinite (no side, or no mid), within 0.01 dB otherwise.
void expectDecibels(double measured, double expected, const char* what)
{
    if (std::isinf(expected)) {
        EXPECT_EQ(measured, expected) << what;
    } else {
        EXPECT_NEAR(measured, expected, 0.01) << what;
    }
}

TEST(StereoMeasures, WidthCorrelationAndLowEndOfPlainSignals)
{
    const struct {
        const char* what;
        double hz, leftGain, rightGain;
        double sideToMid, correlation, lowSideToLowMid;  // NAN: not defined for the signal
    } cases[] = {
        {"a centred tone: no side, fully alike", 1000.0, 1.0, 1.0, -INFINITY, 1.0, -INFINITY},
        {"a low tone hard left: side as loud as mid", 60.0, 1.0, 0.0, 0.0, NAN, 0.0},
        {"a tone at half the level on the right", 60.0, 1.0, 0.5, 10.0 * std::log10(1.0 / 9.0), 1.0,
         10.0 * std::log10(1.0 / 9.0)},
        {"opposite polarity: all side", 60.0, 1.0, -1.0, INFINITY, -1.0, INFINITY},
    };
    for (const auto& c : cases) {
        double peak = 0.0;
        const StereoSums sums = measure(toneMix(c.hz, c.leftGain, c.rightGain, 2.0), {0}, &peak)[0];
        expectDecibels(sums.sideToMid(), c.sideToMid, c.what);
        expectDecibels(sums.lowSideToLowMid(), c.lowSideToLowMid, c.what);
        if (!std::isnan(c.correlation)) {
            EXPECT_NEAR(sums.correlation(), c.correlation, 1e-9) << c.what;
        }
        EXPECT_NEAR(peak, 0.5 * std::max(std::fabs(c.leftGain), std::fabs(c.rightGain)), 1e-3) << c.what;
    }
    // The low band: a hard-panned tone an octave above the cut barely reaches it, one below is
    // all there.
    double peak = 0.0;
    const StereoSums high = measure(toneMix(2.0 * lowEndHz, 1.0, 0.0, 2.0), {0}, &peak)[0];
    EXPECT_LT(StereoSums::decibels(high.lowMid / high.mid), -23.0);
    const StereoSums low = measure(toneMix(0.5 * lowEndHz, 1.0, 0.0, 2.0), {0}, &peak)[0];
    EXPECT_NEAR(StereoSums::decibels(low.lowMid / low.mid), 0.0, 0.1);
}

// ---- The show's music -----------------------------------------------------------------------

const fs::path musicgenPath = fs::path(SHOW_BINARY_DIR) / "musicgen";

struct SongMeasures {
    std::vector<StereoSums> orders;  // the fade after the last row counts to order 9
    StereoSums song;
    double peak = 0.0;
};

// Writes the module with musicgen and renders the whole song through the off-line layer.
SongMeasures measureShowMusic(const fs::path& directory)
{
    SongMeasures result;
    const fs::path file = directory / "anoth2.xm";
    EXPECT_EQ(runProgram(musicgenPath, quoted(file)), 0);
    const std::vector<unsigned char> bytes = readFileBytes(file.string());
    EXPECT_EQ(musicInit(musicDefaultDevice, rate), 1);
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    if (music == 0) {
        ADD_FAILURE() << "the music layer refuses the module";
        return result;
    }
    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(music));

    std::vector<std::size_t> starts;
    for (int order = 0; order < orderCount; ++order)
        starts.push_back(std::size_t(std::lround(offlineMusicOrderSeconds(order) * rate)));
    // The whole song, then a second for the fade-out after its last row.
    const std::size_t block = 4096;
    const std::size_t limit = std::size_t((offlineMusicDurationSeconds() + 10.0) * rate);
    std::vector<float> samples;
    std::size_t afterEnd = 0;
    while (afterEnd < rate && samples.size() / 2 < limit) {
        samples.resize(samples.size() + 2 * block);
        offlineMusicRender(samples.data() + samples.size() - 2 * block, block);
        if (offlineMusicEnded())
            afterEnd += block;
    }
    EXPECT_TRUE(offlineMusicEnded()) << "the song does not end";
    musicStop();
    musicFree(music);

    result.orders = measure(samples, starts, &result.peak);
    for (const StereoSums& order : result.orders)
        result.song.add(order);
    std::printf("order  correlation  side/mid  low side/mid  low side/order mid\n");
    for (int order = 0; order < orderCount; ++order) {
        const StereoSums& o = result.orders[std::size_t(order)];
        std::printf("%5d  %11.3f  %5.1f dB  %9.1f dB  %15.1f dB\n", order, o.correlation(), o.sideToMid(),
                    o.lowSideToLowMid(), o.lowSideToMid());
    }
    std::printf("song   %11.3f  %5.1f dB  %9.1f dB   peak %.2f dBFS\n", result.song.correlation(),
                result.song.sideToMid(), result.song.lowSideToLowMid(), 20.0 * std::log10(result.peak));
    return result;
}

class ShowMusicStereo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(musicgenPath))
            return;
        ScratchDir scratch;
        measures = new SongMeasures(measureShowMusic(scratch.path));
    }
    static void TearDownTestSuite()
    {
        delete measures;
        measures = nullptr;
    }
    void SetUp() override
    {
        if (measures == nullptr)
            GTEST_SKIP() << "musicgen has not been built (" << musicgenPath << ")";
        ASSERT_EQ(measures->orders.size(), std::size_t(orderCount));
    }
    static SongMeasures* measures;
};

SongMeasures* ShowMusicStereo::measures = nullptr;

// Wide enough to place the parts, with the kick, bass and lead holding the middle: the side
// about 8 to 12 dB under the mid over the whole song (a mono mix has no side at all).
TEST_F(ShowMusicStereo, SideSitsEightToTwelveDecibelsUnderTheMid)
{
    EXPECT_GE(measures->song.sideToMid(), -12.5);
    EXPECT_LE(measures->song.sideToMid(), -8.0);
}

// Left and right alike in every order: a negative correlation would mean parts that cancel
// when the two are summed to mono.
TEST_F(ShowMusicStereo, LeftAndRightCorrelatePositivelyInEveryOrder)
{
    for (int order = 0; order < orderCount; ++order)
        EXPECT_GT(measures->orders[std::size_t(order)].correlation(), 0.0) << "order " << order;
}

// The low end in the middle: below 150 Hz the side stays 20 dB under the mid over the song,
// and in every order 20 dB under that order's mid (order 0 has no bass: the pads' lowest
// harmonics are all that reaches the band there).
TEST_F(ShowMusicStereo, LowEndStaysCentred)
{
    EXPECT_LE(measures->song.lowSideToLowMid(), -20.0);
    for (int order = 0; order < orderCount; ++order)
        EXPECT_LE(measures->orders[std::size_t(order)].lowSideToMid(), -20.0) << "order " << order;
}

TEST_F(ShowMusicStereo, PeaksStayBelowMinusOneDecibelFullScale)
{
    EXPECT_GT(measures->peak, 0.1) << "the song is nearly silent";
    EXPECT_LT(20.0 * std::log10(measures->peak), -1.0);
}

}  // namespace
