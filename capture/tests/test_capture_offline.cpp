// The pieces of the capture program that decide what is heard and seen when: the off-line music
// layer (a small ten-order module rendered sample by sample), the virtual frame clock, and the
// command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/frametime.h"
#include "capture/options.h"
#include "music/music.h"
#include "music/offline.h"
#include "tests/support/tenordermodule.h"

namespace {

// Samples per second for the layer and for the expected values; a sample here means one stereo
// pair unless a buffer of floats is meant.
constexpr std::uint32_t rate = 44100;
constexpr int orderCount = tenOrderCount;
constexpr int rowsPerPattern = tenOrderRowsPerPattern;
// Speed 1 at 125 BPM: a row is one tick of 20 ms, an order 80 ms, the song 0.8 s.
constexpr int speed = 1;
constexpr int bpm = 125;
// A tick lasts 2.5 / BPM seconds, so a row is 1 × 2.5 / 125 = 0.02 s, or 882 sample pairs at 44100
// Hz.
constexpr double rowSeconds = speed * 2.5 / bpm;
// The position word as musicGetPosition packs it: the order in the low 16 bits, the row in the
// high 16. Order 9, row 3 gives 0x00030009.
constexpr std::uint32_t lastWord = (orderCount - 1) | std::uint32_t(rowsPerPattern - 1) << 16;

// Fixes the tempo of the shared builder at `bpm`, on which the times computed in these tests
// depend.
std::vector<unsigned char> tenOrderModule(Ending ending)
{
    return tenOrderModule(ending, bpm);
}

// Opens the layer, loads and plays a module; the test frees it.
MusicHandle playModule(const std::vector<unsigned char>& bytes)
{
    // These are EXPECTs because a failing ASSERT returns without a value, which a function that
    // returns a handle cannot do.
    EXPECT_EQ(musicInit(musicDefaultDevice, rate), 1);
    const MusicHandle music = musicLoad(bytes.data(), bytes.size());
    EXPECT_NE(music, 0u);
    EXPECT_TRUE(musicStart());
    EXPECT_TRUE(musicPlay(music));
    return music;
}

// Renders the next `frames` stereo pairs, two floats each, and so moves the song on. The buffer
// starts at 1.0 so that samples the layer failed to write cannot pass for silence.
std::vector<float> render(std::size_t frames)
{
    std::vector<float> out(frames * 2, 1.0f);
    offlineMusicRender(out.data(), frames);
    return out;
}

// The comparison is exact: the faintest remainder of a note counts as sound.
bool silent(const std::vector<float>& samples)
{
    for (float s : samples)
        if (s != 0.0f)
            return false;
    return true;
}

// --- the music layer ------------------------------------------------------------------------

// However the song ends, the order counts up through 0…9 once, then the position holds the last
// row for good while the samples fall silent.
TEST(OfflineMusic, PlaysOnceAndHoldsTheLastRow)
{
    const struct {
        Ending ending;
        const char* name;
    } cases[] = {
        {Ending::plain, "plain"},
        {Ending::patternLoopAtStart, "pattern loop at the start"},
        {Ending::jumpBackToStart, "jump back to the first order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MusicHandle music = playModule(tenOrderModule(c.ending));
        std::vector<std::uint32_t> orders;
        std::uint32_t previous = 0;
        // Three seconds in blocks of 100 frames (2.3 ms): well past the 0.8 to 1 s of song.
        for (int block = 0; block < 3 * int(rate) / 100; ++block) {
            render(100);
            const std::uint32_t word = musicGetPosition(music);
            // Only the order is compared, since the row rightly falls back to 0 at each new order.
            // A song that loops or jumps back fails here, at the block where it happens.
            ASSERT_GE(word & 0xFFFFu, previous & 0xFFFFu) << "order went back at block " << block;
            ASSERT_LT(word >> 16, std::uint32_t(rowsPerPattern));
            // Notes an order only when it changes. An order lasts 3528 frames and a block 100, so
            // none can slip by between two looks, and a skipped order would be missing from the
            // list.
            if (orders.empty() || orders.back() != (word & 0xFFFFu))
                orders.push_back(word & 0xFFFFu);
            previous = word;
        }
        EXPECT_EQ(orders, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(musicGetPosition(music), lastWord);
        EXPECT_TRUE(offlineMusicEnded());
        EXPECT_TRUE(silent(render(rate / 10)));
        EXPECT_EQ(musicGetPosition(music), lastWord);
        // Frames rendered after the end count as well: 1323 blocks of 100 make 132300, and the
        // tenth of a second of silence adds 4410. The count must begin at 0 for each module
        // played.
        EXPECT_EQ(offlineMusicFramesRendered(), 3 * rate / 100 * 100 + rate / 10);
        musicFree(music);
    }
}

// The position is that of the last sample rendered: rendering up to the middle of row k reports
// row k, with nothing carried over from how the samples were split into calls.
TEST(OfflineMusic, PositionIsTheSongAtTheLastSampleRendered)
{
    const MusicHandle music = playModule(tenOrderModule(Ending::plain));
    EXPECT_EQ(musicGetPosition(music), 0u) << "before any sample: order 0, row 0";
    const struct {
        int row;              // counted from the start of the song
        // Rows must ascend, because each case renders on from where the one before stopped and the
        // difference of targets is unsigned.
        std::size_t pieces;   // the samples up to it rendered in this many calls
    } cases[] = {{0, 1}, {1, 7}, {3, 1}, {4, 3}, {13, 1}, {22, 50}, {39, 2}};
    std::uint64_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        // Aiming at the middle of a row keeps rounding by a sample away from its edges. Row 13
        // gives about 13.5 × 882 = 11907 frames, which is order 3, row 1.
        const auto target = static_cast<std::uint64_t>((c.row + 0.5) * rowSeconds * rate);
        const std::uint64_t frames = target - at;
        for (std::size_t piece = 0; piece < c.pieces; ++piece) {
            // Taking both ends from the running share spreads the remainder over the pieces and
            // makes the last one end exactly at `frames`. From row 13 to row 22 about 7938 frames
            // go out in 50 calls of 158 or 159.
            const std::uint64_t from = frames * piece / c.pieces;
            const std::uint64_t to = frames * (piece + 1) / c.pieces;
            render(std::size_t(to - from));
        }
        at = target;
        ASSERT_EQ(offlineMusicFramesRendered(), target);
        const std::uint32_t word = musicGetPosition(music);
        EXPECT_EQ(word & 0xFFFFu, std::uint32_t(c.row / rowsPerPattern));
        EXPECT_EQ(word >> 16, std::uint32_t(c.row % rowsPerPattern));
    }
    musicFree(music);
}

// The same song gives the same samples every time it is played, and it is not silence.
TEST(OfflineMusic, SamplesAreTheSameEveryPlay)
{
    const std::vector<unsigned char> bytes = tenOrderModule(Ending::plain);
    const MusicHandle music = playModule(bytes);
    // Half a second lies within the 0.8 s of song, so the compared stretch holds no silent tail.
    const std::vector<float> first = render(rate / 2);
    EXPECT_FALSE(silent(first));
    // That makes 1.5 s in all, past the end, so the next musicPlay restarts a finished song and
    // not one still under way.
    render(rate);  // to the end
    ASSERT_TRUE(musicPlay(music)) << "a song that has ended starts again from its first order";
    EXPECT_EQ(musicGetPosition(music), 0u);
    EXPECT_EQ(render(rate / 2), first);
    musicFree(music);

    // The first replay reused the loaded module; this one goes through init and load again, so
    // samples may not depend on anything an earlier module left behind.
    const MusicHandle again = playModule(bytes);
    EXPECT_EQ(render(rate / 2), first);
    musicFree(again);
}

// With 4 rows of 0.02 s an order takes 0.08 s: order 3 begins at 0.24 s and the song lasts 0.8 s.
// The tolerance of 2 ms is a tenth of a row, too small to hide an error of one row.
TEST(OfflineMusic, OrderTimesAndLength)
{
    const MusicHandle music = playModule(tenOrderModule(Ending::plain));
    EXPECT_NEAR(offlineMusicDurationSeconds(), orderCount * rowsPerPattern * rowSeconds, 0.002);
    for (int order = 0; order < orderCount; ++order)
        EXPECT_NEAR(offlineMusicOrderSeconds(order), order * rowsPerPattern * rowSeconds, 0.002)
            << "order " << order;
    // An index outside 0…9 gives a negative time. That includes the one just past the last order,
    // which does not stand for the end of the song.
    EXPECT_LT(offlineMusicOrderSeconds(orderCount), 0.0);
    EXPECT_LT(offlineMusicOrderSeconds(-1), 0.0);
    // Asking does not move the song that plays.
    render(rate / 100);
    // The 441 frames rendered reach half of the first row, so the word is still 0 unless the
    // queries above shifted the playing song.
    EXPECT_EQ(musicGetPosition(music), 0u);
    musicFree(music);
}

// With nothing to play, stopped, or freed: silence and a position of 0 or the one it had.
TEST(OfflineMusic, NothingPlayingStoppedOrFreed)
{
    ASSERT_EQ(musicInit(musicSilentDevice, rate), 1);
    EXPECT_EQ(musicInit(7, rate), -1) << "only the two devices the shell asks for";
    // The refused device above is followed by a successful init, so the checks from here on run on
    // an open layer.
    ASSERT_EQ(musicInit(musicDefaultDevice, 0), 1);
    EXPECT_EQ(offlineMusicFrequency(), 44100u) << "rate 0 means the default";
    EXPECT_EQ(musicLoad(nullptr, 10), 0u);
    const unsigned char junk[] = "not a module at all";
    EXPECT_EQ(musicLoad(junk, sizeof junk), 0u);
    // Both loads failed, so nothing plays: rendering must still fill the buffer with zeros, and
    // those frames are not counted, unlike the silence after a song's end.
    EXPECT_TRUE(silent(render(1000)));
    EXPECT_EQ(offlineMusicFramesRendered(), 0u);
    EXPECT_EQ(musicGetPosition(0), 0u);
    EXPECT_EQ(musicGetPosition(12345), 0u);
    EXPECT_EQ(offlineMusicDurationSeconds(), 0.0);

    const MusicHandle music = playModule(tenOrderModule(Ending::plain));
    // 5.5 rows in is the middle of row 5 of the song. With 4 rows to an order that is order 1, row
    // 1.
    render(std::size_t(5.5 * rowSeconds * rate));
    const std::uint32_t word = musicGetPosition(music);
    EXPECT_EQ(word, 1u | 1u << 16);
    musicStop();
    // A tenth of a second would be five rows if the song ran on while stopped, enough to change
    // the position checked next.
    EXPECT_TRUE(silent(render(rate / 10)));
    EXPECT_EQ(musicGetPosition(music), word) << "a stopped output holds the position";
    musicStart();
    // One more row leads from 5.5 to 6.5 rows, so order 1, row 2; had the stopped time counted,
    // the song would be at row 11.
    render(std::size_t(rowSeconds * rate));
    EXPECT_EQ(musicGetPosition(music), 1u | 2u << 16) << "and goes on from there";
    musicFree(music);
    // A freed handle reads like one that never existed, whatever position its song had reached.
    EXPECT_EQ(musicGetPosition(music), 0u);
    EXPECT_TRUE(silent(render(100)));
    musicFree(music);  // twice: nothing happens
}

// --- the frame clock -------------------------------------------------------------------------

TEST(FrameClock, TimesOfFrames)
{
    // Both times are rounded down from the frame number itself, not summed from steps. Frame 59 at
    // 60 fps is 983.33 ms, so 983, and frame 3 at 1000 fps begins at sample 132.3, so 132. In the
    // last case the frame number times 1000 no longer fits 32 bits, so the product needs a wider
    // type.
    const struct {
        std::uint64_t frame;
        std::uint32_t fps;
        std::uint32_t milliseconds;
        std::uint64_t firstSample;
    } cases[] = {
        {0, 60, 0, 0},          {1, 60, 16, 735},       {2, 60, 33, 1470},
        {3, 60, 50, 2205},      {59, 60, 983, 43365},   {60, 60, 1000, 44100},
        {1, 7, 142, 6300},      {7, 7, 1000, 44100},    {1, 1000, 1, 44},
        {3, 1000, 3, 132},      {1, 1, 1000, 44100},    {5310, 60, 88500, 3902850},
        // Eleven hours at 1000 fps: still exact, far beyond any show.
        {39600000, 1000, 39600000, 39600000ull * 441 / 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + " at " + std::to_string(c.fps) + " fps");
        EXPECT_EQ(frameMilliseconds(c.frame, c.fps), c.milliseconds);
        EXPECT_EQ(frameFirstSample(c.frame, c.fps, rate), c.firstSample);
    }
}

// Steps between frames differ by at most one millisecond (or sample), and every whole second
// lands exactly: fractions are carried, never lost.
TEST(FrameClock, NoFractionIsLost)
{
    for (std::uint32_t fps : {7u, 24u, 30u, 60u, 144u, 1000u}) {
        SCOPED_TRACE(std::to_string(fps) + " fps");
        // The whole part of a step; the fraction makes some steps one longer. At 7 fps a frame
        // takes 142 or 143 ms, and at 144 fps it holds 306 or 307 samples.
        const std::uint32_t shortStep = 1000 / fps;
        const std::uint64_t shortSamples = rate / fps;
        std::uint64_t milliseconds = 0, samples = 0;
        for (std::uint64_t frame = 0; frame < 100ull * fps; ++frame) {
            // The subtraction is unsigned, so a clock that ran backwards would give a huge step
            // and fail the check below.
            const std::uint32_t step = frameMilliseconds(frame + 1, fps) - frameMilliseconds(frame, fps);
            const std::uint64_t count = frameFirstSample(frame + 1, fps, rate) - frameFirstSample(frame, fps, rate);
            ASSERT_TRUE(step == shortStep || step == shortStep + 1) << "frame " << frame;
            ASSERT_TRUE(count == shortSamples || count == shortSamples + 1) << "frame " << frame;
            milliseconds += step;
            samples += count;
        }
        // The steps over 100 s must add up to the full time, which catches a drift too small to
        // show in any single step.
        EXPECT_EQ(milliseconds, 100000u);
        EXPECT_EQ(samples, 100ull * rate);
    }
}

// The NTSC rates: every frame's moment is the fraction's, in integers. Over an hour no sample
// is lost and the steps differ by at most one; frame F lands on exactly S seconds.
TEST(FrameClock, FractionalRates)
{
    constexpr std::uint32_t siteRate = 48000;
    for (const FrameRate fps : {FrameRate(60000, 1001), FrameRate(30000, 1001),
                                FrameRate(24000, 1001), FrameRate(50)}) {
        SCOPED_TRACE(frameRateText(fps) + " fps");
        const std::uint64_t frames = std::uint64_t(fps.frames) * 3600 / fps.seconds;
        const std::uint64_t shortSamples = std::uint64_t(siteRate) * fps.seconds / fps.frames;
        for (std::uint64_t frame = 0; frame < frames; ++frame) {
            const std::uint64_t count = frameFirstSample(frame + 1, fps, siteRate) -
                                        frameFirstSample(frame, fps, siteRate);
            ASSERT_TRUE(count == shortSamples || count == shortSamples + 1) << "frame " << frame;
        }
        EXPECT_EQ(frameFirstSample(fps.frames, fps, siteRate), std::uint64_t(fps.seconds) * siteRate);
        EXPECT_EQ(frameMilliseconds(fps.frames, fps), fps.seconds * 1000u);
        // 59.94 fps: frame 1 at 16.683 ms, sample 800.8 → 800; the show's 1:28 is frame 5274.
        if (fps == FrameRate(60000, 1001)) {
            EXPECT_EQ(frameMilliseconds(1, fps), 16u);
            EXPECT_EQ(frameFirstSample(1, fps, siteRate), 800u);
            EXPECT_EQ(frameFirstSample(5, fps, siteRate), 4004u);
            EXPECT_EQ(frameAtSeconds(88.0, fps), 5274u);
            EXPECT_EQ(framesBeforeSeconds(1001.0, fps), 60000u);
        }
    }
}

TEST(FrameClock, FramesOfMoments)
{
    const struct {
        double seconds;
        std::uint32_t fps;
        std::uint64_t onScreen;  // frameAtSeconds
        std::uint64_t before;    // framesBeforeSeconds
    } cases[] = {
        {0.0, 60, 0, 0},      {0.001, 60, 0, 1},   {1.0, 60, 60, 60},    {1.01, 60, 60, 61},
        {2.3, 10, 23, 23},    {2.35, 10, 23, 24},  {0.7, 10, 7, 7},      {88.5, 60, 5310, 5310},
        {0.0166, 60, 0, 1},   {1.0 / 60, 60, 1, 1}, {19.6, 30, 588, 588},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.fps) + " fps");
        EXPECT_EQ(frameAtSeconds(c.seconds, c.fps), c.onScreen);
        EXPECT_EQ(framesBeforeSeconds(c.seconds, c.fps), c.before);
    }
}

// --- the command line ------------------------------------------------------------------------

TEST(CaptureOptions, Table)
{
    const struct {
        std::vector<const char*> args;
        bool ok;
        FrameRate fps;
        std::string output;
        double still;  // < 0: no still
        double until;  // < 0: no stop
        std::string dataDir;
    } cases[] = {
        {{}, true, 60, "show.mp4", -1, -1, ""},
        {{"-o", "a b.mkv", "--fps", "30"}, true, 30, "a b.mkv", -1, -1, ""},
        {{"--fps=24", "--until=12.5", "--data", "d"}, true, 24, "show.mp4", -1, 12.5, "d"},
        {{"--still", "19.6"}, true, 60, "still.png", 19.6, -1, ""},
        {{"--still", "0", "-o", "x.png", "--quiet"}, true, 60, "x.png", 0, -1, ""},
        {{"--output", "-"}, false, 0, "", -1, -1, ""},
        {{"-o", "CLIP.MOV"}, true, 60, "CLIP.MOV", -1, -1, ""},
        {{"-o", "clip.png"}, false, 0, "", -1, -1, ""},
        {{"-o", "clip.mp4.xyz"}, false, 0, "", -1, -1, ""},
        {{"-o", "dir.mp4/clip"}, false, 0, "", -1, -1, ""},
        {{"--still", "1", "-o", "a.mp4"}, false, 0, "", -1, -1, ""},
        {{"--from", "2", "--until", "2"}, false, 0, "", -1, -1, ""},
        {{"--from", "2", "--still", "3"}, false, 0, "", -1, -1, ""},
        {{"--from", "-1"}, false, 0, "", -1, -1, ""},
        {{"--jobs", "0"}, false, 0, "", -1, -1, ""},
        {{"--jobs", "65"}, false, 0, "", -1, -1, ""},
        {{"--worker", "2/2"}, false, 0, "", -1, -1, ""},
        {{"--fps", "0"}, false, 0, "", -1, -1, ""},
        {{"--fps", "1001"}, false, 0, "", -1, -1, ""},
        {{"--fps", "30x"}, false, 0, "", -1, -1, ""},
        {{"--fps"}, false, 0, "", -1, -1, ""},
        // Rates as fractions, kept in lowest terms.
        {{"--fps", "60000/1001"}, true, {60000, 1001}, "show.mp4", -1, -1, ""},
        {{"--fps=30000/1001"}, true, {30000, 1001}, "show.mp4", -1, -1, ""},
        {{"--fps", "24000/1001"}, true, {24000, 1001}, "show.mp4", -1, -1, ""},
        {{"--fps", "120/2"}, true, {60, 1}, "show.mp4", -1, -1, ""},
        {{"--fps", "1/1"}, true, {1, 1}, "show.mp4", -1, -1, ""},
        {{"--fps", "2000/2"}, true, {1000, 1}, "show.mp4", -1, -1, ""},
        {{"--fps", "2001/2"}, false, 0, "", -1, -1, ""},
        {{"--fps", "1/2"}, false, 0, "", -1, -1, ""},
        {{"--fps", "60/0"}, false, 0, "", -1, -1, ""},
        {{"--fps", "60/"}, false, 0, "", -1, -1, ""},
        {{"--fps", "/1001"}, false, 0, "", -1, -1, ""},
        {{"--fps", "59.94"}, false, 0, "", -1, -1, ""},
        {{"--fps", "-60"}, false, 0, "", -1, -1, ""},
        {{"--fps", "60000/1001/2"}, false, 0, "", -1, -1, ""},
        {{"--fps", "99999999999/1"}, false, 0, "", -1, -1, ""},
        {{"--until", "0"}, false, 0, "", -1, -1, ""},
        {{"--until", "-3"}, false, 0, "", -1, -1, ""},
        {{"--still", "nan"}, false, 0, "", -1, -1, ""},
        {{"--still", "1", "--until", "2"}, false, 0, "", -1, -1, ""},
        {{"-o", ""}, false, 0, "", -1, -1, ""},
        {{"--quiet=yes"}, false, 0, "", -1, -1, ""},
        {{"--frobnicate"}, false, 0, "", -1, -1, ""},
        {{"show.mp4"}, false, 0, "", -1, -1, ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"capture"};
        std::string line;
        for (const char* arg : c.args) {
            argv.push_back(arg);
            line += std::string(" ") + arg;
        }
        SCOPED_TRACE("capture" + line);
        CaptureOptions options;
        std::string error;
        const bool ok = parseCaptureOptions(int(argv.size()), argv.data(), &options, &error);
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.fps.frames, c.fps.frames);
        EXPECT_EQ(options.fps.seconds, c.fps.seconds);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.still, c.still >= 0);
        if (c.still >= 0) {
            EXPECT_EQ(options.stillSeconds, c.still);
        }
        EXPECT_EQ(options.until, c.until >= 0);
        if (c.until >= 0) {
            EXPECT_EQ(options.untilSeconds, c.until);
        }
        EXPECT_EQ(options.dataDir, c.dataDir);
    }
}

TEST(CaptureOptions, StretchJobsAndWorker)
{
    // Both -j and --worker give a number of jobs, and they disagree here on purpose: 3 against 4.
    const char* argv[] = {"capture", "--from", "1.5", "--until", "6", "-j", "3", "--worker", "1/4"};
    CaptureOptions options;
    std::string error;
    ASSERT_TRUE(parseCaptureOptions(9, argv, &options, &error)) << error;
    EXPECT_TRUE(options.from);
    EXPECT_EQ(options.fromSeconds, 1.5);
    EXPECT_EQ(options.untilSeconds, 6.0);
    // A worker takes the number of jobs from --worker.
    EXPECT_TRUE(options.worker);
    // The index counts from 0, so 1/4 is the second of four workers; that is also why the table
    // above refuses 2/2.
    EXPECT_EQ(options.workerIndex, 1u);
    EXPECT_EQ(options.jobs, 4u);
}

// The stretch a parent hands its workers reads back as the very same number, tiny ones too
// (printed with an exponent, --from would refuse them).
TEST(CaptureOptions, SecondsHandedToWorkersReadBackTheSame)
{
    const double cases[] = {0.0, 1e-5, 2.5e-7, 5e-324, 0.1, 1.0 / 3.0, 65.5, 88.5, 1e6};
    for (double seconds : cases) {
        const std::string text = captureSecondsText(seconds);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find_first_not_of("0123456789."), std::string::npos);
        const char* argv[] = {"capture", "--from", text.c_str()};
        CaptureOptions options;
        std::string error;
        ASSERT_TRUE(parseCaptureOptions(3, argv, &options, &error)) << error;
        EXPECT_EQ(options.fromSeconds, seconds);
    }
    EXPECT_EQ(captureSecondsText(88.5), "88.5");
    EXPECT_EQ(captureSecondsText(99.3), "99.3");
    EXPECT_EQ(captureSecondsText(1e-5), "0.00001");
    // Messages show the number the user gave, not its binary neighbourhood.
    EXPECT_EQ(captureSecondsShown(99.3), "99.3");
    EXPECT_EQ(captureSecondsShown(540), "540");
    EXPECT_EQ(captureSecondsShown(1e20), "1e+20");
}

// Every bad time is refused with the same wording, whatever the option.
TEST(CaptureOptions, BadTimesReadAlike)
{
    // The wording follows the range of the option: a stop at 0 would leave no video, so --until
    // needs more than 0, while --still and --from accept 0. Infinity is refused with the same
    // message as text that is no number.
    const struct {
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {"--until", "-3", "--until needs a number of seconds above 0, not '-3'"},
        {"--until", "0", "--until needs a number of seconds above 0, not '0'"},
        {"--still", "-1", "--still needs a number of seconds from 0 on, not '-1'"},
        {"--from", "x", "--from needs a number of seconds from 0 on, not 'x'"},
        {"--from", "inf", "--from needs a number of seconds from 0 on, not 'inf'"},
    };
    for (const auto& c : cases) {
        const char* argv[] = {"capture", c.name, c.value};
        CaptureOptions options;
        std::string error;
        EXPECT_FALSE(parseCaptureOptions(3, argv, &options, &error));
        // The whole message is compared, so the option's name and the value as typed must both
        // appear in it.
        EXPECT_EQ(error, c.expected);
    }
}

}  // namespace
