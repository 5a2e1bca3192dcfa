// The show's content as the build makes it: the twenty images texgen writes (sizes, the
// properties the scenes rely on, the same bytes on every run) and the archive korvi.ac, read
// back through the show's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// How a scene draws the image, which decides what it must look like.
enum class Use {
    Words,     // lettering: black with bright text well inside the edges
    Additive,  // added onto black at low alphas, many layers deep: dark in the main
    Skin,      // wrapped round a ball and drawn opaque: bright, repeating left to right
    Unused,    // loaded, never drawn
};

struct ImageCase {
    const char* name;
    int width;
    int height;
    int channels;  // 3 RGB, 1 grey
    Use use;
};

// The show's texture table, in load order.
const ImageCase imageCases[] = {
    {"env02", 256, 256, 3, Use::Unused},     {"flare2", 128, 128, 3, Use::Unused},
    {"iao3", 256, 256, 3, Use::Additive},    {"texture2", 256, 256, 3, Use::Additive},
    {"texture3", 256, 256, 3, Use::Additive}, {"texture4", 256, 256, 3, Use::Skin},
    {"texture5", 256, 256, 1, Use::Skin},    {"back", 512, 128, 1, Use::Unused},
    {"korviac", 512, 128, 1, Use::Words},    {"gruvo", 512, 128, 1, Use::Words},
    {"dravek", 512, 128, 1, Use::Words},     {"greets", 512, 512, 1, Use::Words},
    {"mirt", 256, 128, 1, Use::Words},       {"text01", 256, 128, 1, Use::Words},
    {"text02", 256, 128, 1, Use::Words},     {"text03", 256, 128, 1, Use::Words},
    {"code", 256, 64, 1, Use::Words},        {"tsavel", 256, 64, 1, Use::Words},
    {"music", 256, 64, 1, Use::Words},       {"hundo", 256, 64, 1, Use::Words},
};

std::size_t byteCount(const ImageCase& image)
{
    return std::size_t(image.width) * image.height * image.channels;
}

bool readFile(const fs::path& path, Bytes* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

const fs::path texgenPath = fs::path(SHOW_BINARY_DIR) / "texgen";
const fs::path archivePath = fs::path(SHOW_DATA_DIR) / "korvi.ac";

int runTexgen(const std::string& arguments)
{
    return runProgram(texgenPath, arguments);
}

// The twenty images of one texgen run, by table order.
class TexgenImages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(texgenPath))
            return;
        scratch = new ScratchDir;
        ranOk = runTexgen(quoted(scratch->path)) == 0;
        for (const ImageCase& image : imageCases) {
            Bytes bytes;
            readFile(scratch->path / (std::string(image.name) + ".raw"), &bytes);
            images.push_back(bytes);
        }
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
        images.clear();
    }
    void SetUp() override
    {
        if (!fs::exists(texgenPath))
            GTEST_SKIP() << "texgen has not been built (" << texgenPath << ")";
        ASSERT_TRUE(ranOk) << "texgen failed";
    }

    static ScratchDir* scratch;
    static bool ranOk;
    static std::vector<Bytes> images;
};

ScratchDir* TexgenImages::scratch = nullptr;
bool TexgenImages::ranOk = false;
std::vector<Bytes> TexgenImages::images;

// Brightness of a pixel: its brightest channel.
int level(const Bytes& bytes, const ImageCase& image, int x, int y)
{
    const std::size_t at = (std::size_t(y) * image.width + x) * image.channels;
    return *std::max_element(bytes.begin() + at, bytes.begin() + at + image.channels);
}

struct Levels {
    int brightest = 0;
    int median = 0;
    double litShare = 0;     // above 32
    double brightShare = 0;  // 192 and above
};

Levels measure(const Bytes& bytes, const ImageCase& image)
{
    std::vector<int> all;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            all.push_back(level(bytes, image, x, y));
    Levels levels;
    levels.brightest = *std::max_element(all.begin(), all.end());
    const double n = double(all.size());
    levels.litShare = double(std::count_if(all.begin(), all.end(), [](int v) { return v > 32; })) / n;
    levels.brightShare =
        double(std::count_if(all.begin(), all.end(), [](int v) { return v >= 192; })) / n;
    std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
    levels.median = all[all.size() / 2];
    return levels;
}

// The brightest pixel within `margin` pixels of the given edges.
int brightestNearEdges(const Bytes& bytes, const ImageCase& image, int margin, bool left, bool top,
                       bool right, bool bottom)
{
    int best = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool near = (left && x < margin) || (top && y < margin) ||
                              (right && x >= image.width - margin) ||
                              (bottom && y >= image.height - margin);
            if (near)
                best = std::max(best, level(bytes, image, x, y));
        }
    }
    return best;
}

TEST_F(TexgenImages, EveryImageHasItsTableSizeAndSomethingBright)
{
    for (std::size_t i = 0; i < std::size(imageCases); ++i) {
        const ImageCase& image = imageCases[i];
        SCOPED_TRACE(image.name);
        ASSERT_EQ(images[i].size(), byteCount(image));
        EXPECT_GE(measure(images[i], image).brightest, 200) << "no bright feature";
    }
}

// Ten copies at alpha 0.1 add up to the image itself, so the letters must reach full
// brightness and the black around them must stay black; the copies are drawn larger and
// larger, so nothing may touch the image's edge, where it would show as a hard line.
TEST_F(TexgenImages, WordsAreBrightLettersInsideBlack)
{
    for (std::size_t i = 0; i < std::size(imageCases); ++i) {
        const ImageCase& image = imageCases[i];
        if (image.use != Use::Words)
            continue;
        SCOPED_TRACE(image.name);
        const Levels levels = measure(images[i], image);
        EXPECT_GE(levels.brightest, 250);
        EXPECT_LE(levels.median, 16) << "background not black";
        EXPECT_LT(levels.litShare, 0.45) << "more lettering than black";
        EXPECT_GT(levels.brightShare, 0.04) << "letters too thin or too dim";
        EXPECT_LE(brightestNearEdges(images[i], image, 3, true, true, true, true), 16);
    }
}

// Where the scenes put an image partly off the 640×480 screen, its lettering keeps clear of the
// part that is cut off.
TEST_F(TexgenImages, LetteringStaysOnScreen)
{
    struct OffScreen {
        const char* name;
        int rightMargin;   // columns at the right edge that may fall off the screen
        int bottomMargin;  // rows at the bottom edge
    };
    static const OffScreen cases[] = {
        // Drawn at (384 + 0…9, 352 + 0…9), 256×128: up to nine pixels beyond the right and
        // bottom edges.
        {"text01", 10, 10},
        {"text02", 10, 10},
        {"text03", 10, 10},
        // Drawn 512×512 from the top of a 480-line screen: its last 32 rows are below it.
        {"greets", 0, 34},
    };
    for (const OffScreen& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = std::find_if(std::begin(imageCases), std::end(imageCases),
                                        [&](const ImageCase& image) { return c.name == std::string(image.name); });
        ASSERT_NE(found, std::end(imageCases));
        const Bytes& bytes = images[found - imageCases];
        if (c.rightMargin > 0) {
            EXPECT_LE(brightestNearEdges(bytes, *found, c.rightMargin, false, false, true, false), 32);
        }
        if (c.bottomMargin > 0) {
            EXPECT_LE(brightestNearEdges(bytes, *found, c.bottomMargin, false, false, false, true), 32);
        }
    }
}

// Images added onto black many layers deep: dark in the main, so the layers do not sum to a
// grey fog, and black at the edges of the swirl and stack quads, so those show no hard edge.
// Ball skins are drawn opaque and wrap round the ball: bright, and no seam where the left
// edge meets the right.
TEST_F(TexgenImages, PatternsSuitTheirUse)
{
    for (std::size_t i = 0; i < std::size(imageCases); ++i) {
        const ImageCase& image = imageCases[i];
        const Bytes& bytes = images[i];
        SCOPED_TRACE(image.name);
        const Levels levels = measure(bytes, image);
        if (image.use == Use::Additive) {
            EXPECT_LE(levels.median, 40);
            EXPECT_GT(levels.litShare, 0.15) << "too little to see";
        }
        if (image.use == Use::Skin) {
            EXPECT_GE(levels.median, 128);
            // The step from the last column to the first is no larger than the largest step
            // between neighbouring columns inside the image.
            auto columnStep = [&](int a, int b) {
                long sum = 0;
                for (int y = 0; y < image.height; ++y)
                    for (int c = 0; c < image.channels; ++c) {
                        const std::size_t row = std::size_t(y) * image.width;
                        sum += std::abs(int(bytes[(row + a) * image.channels + c]) -
                                        int(bytes[(row + b) * image.channels + c]));
                    }
                return sum;
            };
            long largestInside = 0;
            for (int x = 0; x + 1 < image.width; ++x)
                largestInside = std::max(largestInside, columnStep(x, x + 1));
            EXPECT_LE(columnStep(image.width - 1, 0), largestInside);
        }
    }
    for (const char* swirlOrStack : {"texture3", "iao3"}) {
        SCOPED_TRACE(swirlOrStack);
        const auto found = std::find_if(std::begin(imageCases), std::end(imageCases),
                                        [&](const ImageCase& image) { return std::string(swirlOrStack) == image.name; });
        EXPECT_LE(brightestNearEdges(images[found - imageCases], *found, 2, true, true, true, true), 8);
    }
}

TEST_F(TexgenImages, EveryRunWritesTheSameBytes)
{
    ScratchDir again;
    ASSERT_FALSE(again.path.empty());
    ASSERT_EQ(runTexgen(quoted(again.path)), 0);
    for (std::size_t i = 0; i < std::size(imageCases); ++i) {
        Bytes bytes;
        ASSERT_TRUE(readFile(again.path / (std::string(imageCases[i].name) + ".raw"), &bytes));
        EXPECT_TRUE(bytes == images[i]) << imageCases[i].name;
    }
}

// A run that cannot write its images must say so, or the build would pack an archive without
// them.
TEST_F(TexgenImages, FailsWhenItCannotWriteOrIsMisused)
{
    ScratchDir scratchDir;
    // A missing folder is made; one that cannot be (a file is in the way) is a failure.
    EXPECT_EQ(runTexgen(quoted(scratchDir.path / "no" / "such" / "folder")), 0);
    EXPECT_TRUE(fs::exists(scratchDir.path / "no" / "such" / "folder" / "hundo.raw"));
    std::ofstream(scratchDir.path / "file") << "x";
    EXPECT_NE(runTexgen(quoted(scratchDir.path / "file" / "folder")), 0);
    EXPECT_NE(runTexgen(""), 0);
    EXPECT_NE(runTexgen("--bogus " + quoted(scratchDir.path)), 0);
}

// --- The built archive ------------------------------------------------------------------------

class BuiltArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(archivePath))
            GTEST_SKIP() << "the archive has not been built yet (" << archivePath
                         << "); build the assets target";
    }
};

// Every image comes out of korvi.ac at the size the show uploads, with the bytes texgen writes.
TEST_F(BuiltArchive, HoldsEveryImageAtItsSize)
{
    ScratchDir fresh;
    const bool haveTexgen = fs::exists(texgenPath) && runTexgen(quoted(fresh.path)) == 0;
    for (const ImageCase& image : imageCases) {
        const std::string entry = std::string(image.name) + ".raw";
        SCOPED_TRACE(entry);
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(readArchiveEntry(&data, &size, entry.c_str(), archivePath.c_str(), ""), 1);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, byteCount(image));
        Bytes expected;
        if (haveTexgen && readFile(fresh.path / entry, &expected)) {
            EXPECT_TRUE(Bytes(data, data + size) == expected) << "archive is older than texgen";
        }
        std::free(data);
    }
}

TEST_F(BuiltArchive, HoldsTheModule)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(readArchiveEntry(&data, &size, musicEntryName, archivePath.c_str(), ""), 1);
    ASSERT_NE(data, nullptr);
    // An Extended Module starts with its identification text.
    const std::string id = "Extended Module: ";
    ASSERT_GT(size, id.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), id.size()), id);
    std::free(data);
}

}  // namespace
