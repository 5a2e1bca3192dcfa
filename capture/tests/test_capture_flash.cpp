// The flash-safety test on made streams of frames at 60 fps: a whole picture flashing five
// times a second fails, twice a second passes; five times a second in a patch under a quarter
// of the 10-degree field passes, in one over it fails; a saturated red against a grey of the
// same luminance fails as a red flash alone; a slow fade is no flash.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "capture/flash.h"

namespace {

constexpr int width = 640, height = 480;
constexpr int fps = 60;

struct Colour {
    unsigned char r, g, b;
};
constexpr Colour black{0, 0, 0}, white{255, 255, 255};
// (200, 0, 0) and this grey have the same relative luminance (0.12).
constexpr Colour red{200, 0, 0}, grey{98, 98, 98};

struct Stream {
    const char* what;
    double flashesPerSecond;  // 0: a fade from black to white over the seconds
    int patch;                // side in pixels of the flashing square; 0: the whole frame
    Colour on, off, ground;
    bool passes;
    bool redFails;            // the red rule fails (and the general one not)
};

FlashReport run(const Stream& s, int seconds)
{
    FlashAnalyser analyser(width, height, fps);
    std::vector<unsigned char> frame(std::size_t(width) * height * 3);
    for (int n = 0; n < seconds * fps; ++n) {
        Colour colour;
        if (s.flashesPerSecond == 0.0) {
            const auto level = static_cast<unsigned char>(255 * n / (seconds * fps));
            colour = {level, level, level};
        } else {
            // A flash is on for half its period and off for the other half.
            const double phase = std::fmod(n * s.flashesPerSecond / fps, 1.0);
            colour = phase < 0.5 ? s.on : s.off;
        }
        const int x0 = (width - s.patch) / 2, y0 = (height - s.patch) / 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = s.patch == 0 || (x >= x0 && x < x0 + s.patch && y >= y0 &&
                                                     y < y0 + s.patch);
                const Colour c = inside ? colour : s.ground;
                unsigned char* p = frame.data() + (std::size_t(y) * width + x) * 3;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        analyser.addFrame(frame.data(), std::uint32_t(n / fps));
    }
    return analyser.report();
}

}  // namespace

TEST(FlashReport, MadeStreams)
{
    // The 10-degree field at 1.9 picture heights is a square of a third of 480 lines (160 px):
    // a quarter of it is 6400 px, an 80 px square.
    const Stream streams[] = {
        {"whole picture, 5 flashes a second", 5, 0, white, black, black, false, false},
        {"whole picture, 2 flashes a second", 2, 0, white, black, black, true, false},
        {"whole picture, 3 flashes a second", 3, 0, white, black, black, true, false},
        {"a 60 px patch, 5 a second", 5, 60, white, black, black, true, false},
        {"a 120 px patch, 5 a second", 5, 120, white, black, black, false, false},
        {"dim: 0.05 apart, 5 a second", 5, 0, Colour{60, 60, 60}, Colour{40, 40, 40}, black, true, false},
        {"bright: darker state above 0.8, 5 a second", 5, 0, white, Colour{240, 240, 240}, black, true, false},
        {"saturated red and a grey as bright, 5 a second", 5, 0, red, grey, black, false, true},
        {"saturated red and grey, 2 a second", 2, 0, red, grey, black, true, false},
        {"a fade from black to white", 0, 0, black, black, black, true, false},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.what);
        const FlashReport report = run(s, 3);
        EXPECT_EQ(report.frames, 3u * fps);
        EXPECT_EQ(report.passes(), s.passes) << report.worstGeneral << " general, "
                                             << report.worstRed << " red transitions";
        if (!s.passes) {
            // Every second of the stream fails, each reported once with its first frame.
            ASSERT_EQ(report.failing.size(), 3u);
            for (std::size_t i = 0; i < report.failing.size(); ++i)
                EXPECT_EQ(report.failing[i].firstFrame, i * fps);
            EXPECT_EQ(report.failing[0].position, 0u);
            EXPECT_EQ(report.failing[2].position, 2u);
            EXPECT_EQ(report.worstRed > 6, s.redFails);
            EXPECT_EQ(report.worstGeneral > 6, !s.redFails);
        }
    }
}

TEST(FlashReport, TextNamesEachFailingSecond)
{
    FlashReport report;
    report.frames = 5310;
    report.failing = {FlashSecond{840, 4u | 12u << 16, 10, 0}};
    report.worstGeneral = 10;
    const std::string text = flashReportText(report, 60, 1200, 1.9, 640, 480);
    EXPECT_NE(text.find("0:34.0  order 4 row 12  10 general, 0 red transitions"), std::string::npos) << text;
    EXPECT_NE(text.find("flash report: FAILS: 1 of 89 s fail"), std::string::npos) << text;
}
