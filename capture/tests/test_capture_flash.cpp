// The flash-safety test on made streams of frames at 60 fps: a whole picture flashing five
// times a second fails, twice a second passes; five times a second in a patch under a quarter
// of the 10-degree field passes, in one over it fails; a bright bar gliding across a dark
// picture passes, one crossing three times a second passes, a square swaying to and fro over
// the same places fails; two small patches flashing out of step fail together within one field
// and pass apart; a saturated red against a grey of the same luminance fails as a red flash
// alone; a slow fade and a smooth pulse are no flashes; the verdict is the same at twice the
// size.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Frame {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(std::size_t(width) * height * 3);
    void square(int x0, int y0, int side, Colour c)  // clipped to the frame
    {
        for (int y = std::max(0, y0); y < std::min(height, y0 + side); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x0 + side); ++x) {
                unsigned char* p = rgb.data() + (std::size_t(y) * width + x) * 3;
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
    }
    void fill(Colour c) { square(0, 0, std::max(width, height), c); }
};

// On for the first half of each period, off for the second.
bool on(int n, double flashesPerSecond)
{
    return std::fmod(n * flashesPerSecond / fps, 1.0) < 0.5;
}

void blink(Frame& f, int n, double hz, int side, Colour lit, Colour unlit)
{
    f.fill(black);
    f.square((width - side) / 2, (height - side) / 2, side, on(n, hz) ? lit : unlit);
}

struct Stream {
    const char* what;
    void (*draw)(Frame&, int n);
    bool passes;
    bool redFails;  // the red rule fails (and the general one not)
};

FlashReport run(const Stream& s, int seconds)
{
    FlashAnalyser analyser(width, height, fps);
    Frame frame;
    for (int n = 0; n < seconds * fps; ++n) {
        s.draw(frame, n);
        analyser.addFrame(frame.rgb.data(), std::uint32_t(n / fps));
    }
    return analyser.finish();
}

}  // namespace

TEST(FlashReport, MadeStreams)
{
    // The 10-degree field at 480 lines is 213 x 160 px (a third of the height high): a quarter
    // of it is 8500 px, a 92 px square.
    const Stream streams[] = {
        {"whole picture, 5 flashes a second",
         [](Frame& f, int n) { f.fill(on(n, 5) ? white : black); }, false, false},
        {"whole picture, 2 flashes a second",
         [](Frame& f, int n) { f.fill(on(n, 2) ? white : black); }, true, false},
        {"whole picture, 3 flashes a second",
         [](Frame& f, int n) { f.fill(on(n, 3) ? white : black); }, true, false},
        {"a 60 px patch, 5 a second", [](Frame& f, int n) { blink(f, n, 5, 60, white, black); },
         true, false},
        {"a 120 px patch blinking in place, 5 a second",
         [](Frame& f, int n) { blink(f, n, 5, 120, white, black); }, false, false},
        // Nearly half a field changes at every frame, but each place only twice a pass.
        {"a 100 px bar gliding across at 48 px a frame, once a second",
         [](Frame& f, int n) {
             f.fill(black);
             f.square(-100 + 48 * (n % fps), 140, 100, white);
             f.square(-100 + 48 * (n % fps), 240, 100, white);
         },
         true, false},
        // Over a quarter of a field changes at each step, but each place flashes three times a
        // second, as allowed.
        {"a 100 px bar crossing three times a second, 56 px every other frame",
         [](Frame& f, int n) {
             f.fill(black);
             f.square(20 + 56 * (n % 20 / 2), 140, 100, white);
             f.square(20 + 56 * (n % 20 / 2), 240, 100, white);
         },
         true, false},
        {"a 200 px square swaying 100 px to and fro, 5 times a second",
         [](Frame& f, int n) {
             f.fill(black);
             f.square(220 + int(std::lround(100 * std::sin(2 * M_PI * 5 * n / fps))), 140, 200, white);
         },
         false, false},
        {"two 70 px patches 10 px apart, 5 a second out of step",
         [](Frame& f, int n) {
             f.fill(black);
             f.square(240, 200, 70, on(n, 5) ? white : black);
             f.square(320, 200, 70, on(n, 5) ? black : white);
         },
         false, false},
        {"two 70 px patches in opposite corners, 5 a second out of step",
         [](Frame& f, int n) {
             f.fill(black);
             f.square(0, 0, 70, on(n, 5) ? white : black);
             f.square(width - 70, height - 70, 70, on(n, 5) ? black : white);
         },
         true, false},
        {"dim: 0.05 apart, 5 a second",
         [](Frame& f, int n) { f.fill(on(n, 5) ? Colour{60, 60, 60} : Colour{40, 40, 40}); }, true,
         false},
        {"bright: darker state above 0.8, 5 a second",
         [](Frame& f, int n) { f.fill(on(n, 5) ? white : Colour{240, 240, 240}); }, true, false},
        {"saturated red and a grey as bright, 5 a second",
         [](Frame& f, int n) { f.fill(on(n, 5) ? red : grey); }, false, true},
        {"saturated red and grey, 2 a second",
         [](Frame& f, int n) { f.fill(on(n, 2) ? red : grey); }, true, false},
        // Each turn spreads over a few frames across a field: one transition, not several.
        {"a smooth pulse 3 times a second, brighter to the right",
         [](Frame& f, int n) {
             const double level = 0.5 - 0.5 * std::cos(2 * M_PI * 3 * n / fps);
             for (int x = 0; x < width; ++x) {
                 const double linear = level * (0.3 + 0.7 * x / width);
                 const double encoded = linear <= 0.0031308 ? 12.92 * linear
                                                            : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
                 const auto c = static_cast<unsigned char>(std::lround(255 * encoded));
                 for (int y = 0; y < height; ++y)
                     f.square(x, y, 1, Colour{c, c, c});
             }
         },
         true, false},
        {"a fade from black to white",
         [](Frame& f, int n) {
             const auto level = static_cast<unsigned char>(255 * n / (3 * fps));
             f.fill(Colour{level, level, level});
         },
         true, false},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.what);
        const FlashReport report = run(s, 3);
        EXPECT_EQ(report.frames, 3u * fps);
        EXPECT_EQ(report.passes(), s.passes) << report.worstGeneral << " general, "
                                             << report.worstRed << " red transitions";
        if (!s.passes) {
            // Every second of the stream fails, each reported once with its first frame.
            EXPECT_EQ(report.failing.size(), 3u);
            if (report.failing.size() != 3u)
                continue;
            for (std::size_t i = 0; i < report.failing.size(); ++i)
                EXPECT_EQ(report.failing[i].firstFrame, i * fps);
            EXPECT_EQ(report.failing[0].position, 0u);
            EXPECT_EQ(report.failing[2].position, 2u);
            EXPECT_EQ(report.worstRed > 6, s.redFails);
            EXPECT_EQ(report.worstGeneral > 6, !s.redFails);
            EXPECT_GT(std::max(report.worstGeneralShare, report.worstRedShare), 0.25);
        }
    }
}

// The verdict and the counts do not depend on the picture's size: the cells and the field are
// shares of its height.
TEST(FlashReport, SameAtTwiceTheSize)
{
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int w = width * scale, h = height * scale;
        FlashAnalyser analyser(w, h, fps);
        EXPECT_EQ(analyser.fieldHeight(), h / 3);
        std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
        for (int n = 0; n < 2 * fps; ++n) {
            std::fill(rgb.begin(), rgb.end(), 0);
            // A 120 px (at 640x480) square blinking 5 times a second, on whole cells (a cell
            // the square covers in part counts whole).
            for (int y = 176 * scale; y < 296 * scale; ++y)
                std::fill_n(rgb.begin() + (std::size_t(y) * w + 256 * scale) * 3, 120 * scale * 3,
                            on(n, 5) ? 255 : 0);
            analyser.addFrame(rgb.data(), 0);
        }
        const FlashReport& report = analyser.finish();
        EXPECT_EQ(report.failing.size(), 2u);
        EXPECT_EQ(report.worstGeneral, 10u);
        EXPECT_NEAR(report.worstGeneralShare, 120.0 * 120.0 / (213.0 * 160.0), 0.01);
    }
}

TEST(FlashReport, TextNamesEachFailingSecond)
{
    FlashReport report;
    report.frames = 5310;
    FlashSecond second;
    second.firstFrame = 840;
    second.position = 4u | 12u << 16;
    second.generalTransitions = 10;
    second.generalShare = 0.38;
    second.fieldX = 320;
    second.fieldY = 240;
    report.failing = {second};
    report.worstGeneral = 10;
    report.worstGeneralShare = 0.38;
    const std::string text = flashReportText(report, 60, 1200, defaultViewingDistance, 640, 480);
    EXPECT_NE(text.find("0:34.0  order 4 row 12  10 general, 0 red transitions in one second over "
                        "38% of a field around (320, 240)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("flash report: FAILS: 1 of 89 s fail; at most 10 general and 0 red"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("10-degree field 213x160 (2.48 picture heights away)"), std::string::npos)
        << text;
}
