// The picture at another size, as capture draws it: for one moment of each scene, a still at
// 1920×1440 averaged down to 640×480 must match the 640×480 still of the same moment closely,
// and must hold more detail than the 640×480 still scaled up; a wider frame holds that very
// picture between black bars.
//
// The measure: the mean difference of all channels, in levels of 255, with both pictures averaged
// down to 160×120. Drawn at three times the size, edges and texture samples fall a little
// differently, so the two are never equal; averaging over 4×4 pixels of the design size takes
// most of that out, while a whole edge moved keeps its weight. Each scene has its own limit,
// half as much again as its measured difference (0.44, 0.50, 0.42, 2.05, 0.71: Scene 4 is all
// edges, its greets drawn in many copies over checkered cubes). Measured against the faults
// this test is for: every overlay one design pixel to the right gives 0.84 in Scene 1 and 3.99
// in Scene 4; lines left 2 pixels wide give 1.56, 1.15 and 2.38 in Scenes 2, 3 and 5; an
// overlay scaled wrongly 10 and more; a picture not centred in a wider frame 44.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "music/music.h"
#include "music/offline.h"
#include "render/render.h"
#include "tests/support/tempdir.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows top-down
};

std::uint32_t big32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Reads a PNG as capture writes it: 8-bit RGB, rows with filter type 0.
Picture readPng(const std::string& path)
{
    Picture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return picture;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    std::vector<unsigned char> packed;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = big32(&bytes[at]);
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const unsigned char* data = &bytes[at + 8];
        if (type == "IHDR") {
            picture.width = int(big32(data));
            picture.height = int(big32(data + 4));
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    const std::size_t row = std::size_t(picture.width) * 3;
    std::vector<unsigned char> raw((row + 1) * picture.height);
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return Picture{};
    picture.rgb.resize(row * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        if (raw[(row + 1) * y] != 0)
            return Picture{};
        std::copy_n(&raw[(row + 1) * y + 1], row, &picture.rgb[row * y]);
    }
    return picture;
}

Picture still(const TempDir& dir, double seconds, const char* size)
{
    const std::string path = dir.path() + "/still-" + std::to_string(seconds) + "-" + size + ".png";
    const std::string command = std::string(CAPTURE_PROGRAM) + " --quiet --data " SHOW_DATA_DIR
                                " --still " + std::to_string(seconds) + " --size " + size +
                                " -o " + path;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return readPng(path);
}

Picture crop(const Picture& from, int left, int top, int width, int height)
{
    Picture picture{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        std::copy_n(&from.rgb[(std::size_t(top + y) * from.width + left) * 3], std::size_t(width) * 3,
                    &picture.rgb[std::size_t(y) * width * 3]);
    return picture;
}

Picture averagedTo(const Picture& from, int width, int height)
{
    Picture picture{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3)};
    averagePicture(from.rgb.data(), from.width, from.height, 3, picture.rgb.data(), width, height);
    return picture;
}

// Scaled up with linear filtering, as a 640×480 picture is shown on a larger screen.
Picture scaledUp(const Picture& from, int width, int height)
{
    Picture picture{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        const double sy = std::max(0.0, (y + 0.5) * from.height / height - 0.5);
        const int y0 = std::min(int(sy), from.height - 1), y1 = std::min(y0 + 1, from.height - 1);
        for (int x = 0; x < width; ++x) {
            const double sx = std::max(0.0, (x + 0.5) * from.width / width - 0.5);
            const int x0 = std::min(int(sx), from.width - 1), x1 = std::min(x0 + 1, from.width - 1);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) {
                    return double(from.rgb[(std::size_t(py) * from.width + px) * 3 + c]);
                };
                const double fx = sx - x0, fy = sy - y0;
                const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                picture.rgb[(std::size_t(y) * width + x) * 3 + c] =
                    static_cast<unsigned char>(top * (1 - fy) + bottom * fy + 0.5);
            }
        }
    }
    return picture;
}

double meanDifference(const Picture& a, const Picture& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

// Detail: the mean square of the differences between neighbouring pixels, across and down.
double detail(const Picture& p)
{
    double sum = 0.0;
    for (int y = 0; y + 1 < p.height; ++y)
        for (int x = 0; x + 1 < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int here = p.rgb[(std::size_t(y) * p.width + x) * 3 + c];
                const int right = p.rgb[(std::size_t(y) * p.width + x + 1) * 3 + c];
                const int below = p.rgb[(std::size_t(y + 1) * p.width + x) * 3 + c];
                sum += double((here - right) * (here - right) + (here - below) * (here - below));
            }
    return sum / (double(p.width - 1) * (p.height - 1) * 3);
}

// The middle of an order of the music in each scene: Scene 1 plays orders 0–3, Scene 2 4–5,
// Scene 3 6, Scene 4 7, Scene 5 8–9.
std::vector<double> sceneMoments()
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, SHOW_DATA_DIR "/korvi.ac", "");
    if (data == nullptr)
        return {};
    musicInit(musicSilentDevice, 0);
    const MusicHandle music = musicLoad(data, size);
    std::free(data);
    std::vector<double> moments;
    if (music != 0 && musicPlay(music))
        for (int order : {2, 5, 6, 7, 8})  // one in each scene
            moments.push_back((offlineMusicOrderSeconds(order) + offlineMusicOrderSeconds(order + 1)) / 2);
    musicFree(music);
    return moments;
}

// The largest difference accepted in each scene (see the top of the file).
constexpr double closeEnough[5] = {0.7, 0.75, 0.65, 3.1, 1.1};

// The measure: both pictures averaged to 160×120, the mean difference of their channels.
double difference(const Picture& large, const Picture& small)
{
    return meanDifference(averagedTo(large, 160, 120), averagedTo(small, 160, 120));
}

}  // namespace

TEST(PictureSize, LargerStillsAveragedDownMatchTheDesignSizeAndHoldMoreDetail)
{
    if (access(SHOW_DATA_DIR "/korvi.ac", R_OK) != 0)
        GTEST_SKIP() << "no assets in " SHOW_DATA_DIR;
    const std::vector<double> moments = sceneMoments();
    ASSERT_EQ(moments.size(), 5u);
    TempDir dir;
    for (std::size_t scene = 0; scene < moments.size(); ++scene) {
        SCOPED_TRACE(testing::Message() << "Scene " << scene + 1 << " at " << moments[scene] << " s");
        const Picture small = still(dir, moments[scene], "640x480");
        const Picture large = still(dir, moments[scene], "1920x1440");
        ASSERT_EQ(small.width, 640);
        ASSERT_EQ(large.width, 1920);
        ASSERT_EQ(large.height, 1440);
        const double apart = difference(large, small);
        const double sharp = detail(large), soft = detail(scaledUp(small, 1920, 1440));
        std::printf("Scene %zu at %.2f s: difference %.2f (limit %.2f); detail %.1f, scaled up %.1f\n",
                    scene + 1, moments[scene], apart, closeEnough[scene], sharp, soft);
        EXPECT_LT(apart, closeEnough[scene]);
        EXPECT_GT(sharp, 1.3 * soft);
        if (scene == 0) {
            // A wider frame: the same picture in the middle, black bars at the sides.
            const Picture wide = still(dir, moments[scene], "2560x1440");
            ASSERT_EQ(wide.width, 2560);
            ASSERT_EQ(wide.height, 1440);
            const Picture middle = crop(wide, 320, 0, 1920, 1440);
            EXPECT_LT(difference(middle, small), closeEnough[scene]);
            EXPECT_TRUE(middle.rgb == large.rgb);
            const Picture left = crop(wide, 0, 0, 320, 1440), right = crop(wide, 2240, 0, 320, 1440);
            const std::vector<unsigned char> black(left.rgb.size(), 0);
            EXPECT_TRUE(left.rgb == black && right.rgb == black) << "the bars are not black";
        }
    }
}
