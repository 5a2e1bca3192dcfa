// The texture set: uploads from a stored archive written by the packer, read back with
// glGetTexImage under the headless context. Each test runs in its own working directory, where
// the loaders look for korvi.ac.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "platform/headless.h"
#include "render/render.h"
#include "tools/rarpacker/rarpacker.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<unsigned char>;

class Textures : public ::testing::Test {
protected:
    // The context and its state are made once and shared by every test of the suite, so what one
    // test leaves bound or generated is still there for the next.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(headlessMakeGlContext());
        initGlState();
        // By default GL pads each row it returns to a multiple of 4 bytes, so a row of 5 RGB
        // pixels would take 16 bytes and not 15. With 1, width × height × 3 in readBack is the
        // exact size for any width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void SetUp() override
    {
        // Made here and not with the fixture, so that TearDown decides when it goes. An empty path
        // counts as a failure, and a fatal failure in SetUp keeps the test body from running.
        workDir.emplace();
        directory = workDir->path();
        ASSERT_FALSE(directory.empty());
    }
    void TearDown() override { workDir.reset(); }

    // Packs the entries uncompressed and writes them to the working directory, so it needs SetUp
    // to have run. A failed ASSERT leaves only this function: the calling test goes on, with the
    // failure recorded.
    static void writeArchive(const std::vector<PackEntry>& entries)
    {
        PackOptions options;
        options.store = true;
        const Bytes archive = packArchive(entries, options);
        ASSERT_FALSE(archive.empty());
        std::FILE* file = std::fopen(showArchivePath, "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(archive.data(), 1, archive.size(), file), archive.size());
        // Buffered bytes may reach the disk only at the close, so a write error can first show
        // here.
        ASSERT_EQ(std::fclose(file), 0);
    }

    std::optional<TempDir> workDir;  // the working directory while a test runs
    std::string directory;
};

struct TextureImage {
    GLint width = 0, height = 0, magFilter = 0, minFilter = 0;
    Bytes rgb;  // rows as defined, 3 bytes a pixel
};

// Reads level 0 of a texture back through GL and leaves that texture bound. A texture with no size
// gives an empty rgb, and glGetTexImage is then not called.
TextureImage readBack(unsigned name)
{
    TextureImage image;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &image.magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &image.minFilter);
    image.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    if (!image.rgb.empty())
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
    return image;
}

// A byte pattern that wraps at 256: from 7 it runs 7, 44, 81 and so on. As 37 is odd, a pattern
// repeats only after 256 bytes, and two patterns whose starts differ by less than 256 differ at
// every position.
Bytes counting(std::size_t size, unsigned start)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; i++)
        bytes[i] = static_cast<unsigned char>(start + 37 * i);
    return bytes;
}

// Expands grey bytes to the RGB the texture should hold.
Bytes greyAsRgb(const Bytes& grey)
{
    Bytes rgb;
    for (unsigned char level : grey)
        rgb.insert(rgb.end(), {level, level, level});
    return rgb;
}

enum class Kind { rgb, grey };

struct UploadCase {
    const char* name;
    Kind kind;
    bool inArchive;
    Bytes entry;     // the archive entry's bytes
    Bytes expected;  // the texture's RGB bytes; empty when the content is undefined
};

// 4 × 2 images: 8 pixels.
std::vector<UploadCase> uploadCases()
{
    const Bytes grey = {0, 128, 255, 1, 2, 3, 4, 5};
    // Three bytes for each of the 8 pixels.
    const Bytes rgb = counting(24, 7);
    return {
        {"grey bytes become equal RGB components", Kind::grey, true, grey, greyAsRgb(grey)},
        {"RGB bytes are used as they stand", Kind::rgb, true, rgb, rgb},
        {"a long grey entry is cut", Kind::grey, true, counting(20, 3),
         greyAsRgb(counting(8, 3))},
        {"a long RGB entry is cut", Kind::rgb, true, counting(30, 9), counting(24, 9)},
        {"a short grey entry is missing", Kind::grey, true, counting(7, 1), {}},
        {"a short RGB entry is missing", Kind::rgb, true, counting(23, 1), {}},
        {"an absent grey entry", Kind::grey, false, {}, {}},
        {"an absent RGB entry", Kind::rgb, false, {}, {}},
    };
}

TEST_F(Textures, UploadsReadBackAsTheEntriesSay)
{
    // All cases share one archive. Entry names carry the case index, so the two absent cases leave
    // a gap in the names and do not shift the others.
    const std::vector<UploadCase> cases = uploadCases();
    std::vector<PackEntry> entries;
    for (std::size_t i = 0; i < cases.size(); i++)
        if (cases[i].inArchive)
            entries.push_back({"case" + std::to_string(i) + ".raw", cases[i].entry});
    writeArchive(entries);

    for (std::size_t i = 0; i < cases.size(); i++) {
        const UploadCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string entryName = "case" + std::to_string(i) + ".raw";
        // The upload functions are handed a name that already exists; generating and deleting it
        // is left to the caller.
        unsigned name = 0;
        glGenTextures(1, &name);
        ::testing::internal::CaptureStderr();
        if (c.kind == Kind::rgb)
            uploadRgbTexture(entryName.c_str(), 4, 2, name);
        else
            uploadGreyTexture(entryName.c_str(), 4, 2, name);
        // The capture spans just the upload, so the text belongs to this entry alone.
        const std::string report = ::testing::internal::GetCapturedStderr();

        const TextureImage image = readBack(name);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.magFilter, GL_LINEAR);
        EXPECT_EQ(image.minFilter, GL_LINEAR);
        // An empty expectation selects the missing case, where the pixels are undefined and so are
        // not compared.
        if (c.expected.empty()) {
            // Missing: defined at full size with undefined content, and one line naming the
            // entry and the archive.
            EXPECT_NE(report.find(entryName), std::string::npos) << report;
            EXPECT_NE(report.find(showArchivePath), std::string::npos) << report;
            EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        } else {
            EXPECT_EQ(report, "");
            EXPECT_EQ(image.rgb, c.expected);
        }
        // GL keeps an error until it is read, so this covers both the upload and the read-back,
        // and clears the flag before the next case.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
}

// The show's table, for checking names, entries, sizes and kinds against each other.
struct ShowTexture {
    // Points to the show's own variable, since its value is known only after loadTextures has run;
    // read it through the pointer after that call.
    const unsigned* name;
    const char* entry;
    int width, height;
    Kind kind;
};
// The order of the rows matters: the loading test expects texture names to rise from row to row,
// with the first groupACount rows forming group A.
const ShowTexture showTextures[] = {
    {&env02, "env02.raw", 256, 256, Kind::rgb},
    {&flare2, "flare2.raw", 128, 128, Kind::rgb},
    {&iao3, "iao3.raw", 256, 256, Kind::rgb},
    {&texture2, "texture2.raw", 256, 256, Kind::rgb},
    {&texture3, "texture3.raw", 256, 256, Kind::rgb},
    {&texture4, "texture4.raw", 256, 256, Kind::rgb},
    {&texture5, "texture5.raw", 256, 256, Kind::grey},
    {&back, "back.raw", 512, 128, Kind::grey},
    {&korviac, "korviac.raw", 512, 128, Kind::grey},
    {&gruvo, "gruvo.raw", 512, 128, Kind::grey},
    {&dravek, "dravek.raw", 512, 128, Kind::grey},
    {&greets, "greets.raw", 512, 512, Kind::grey},
    {&mirt, "mirt.raw", 256, 128, Kind::grey},
    {&text01, "text01.raw", 256, 128, Kind::grey},
    {&text02, "text02.raw", 256, 128, Kind::grey},
    {&text03, "text03.raw", 256, 128, Kind::grey},
    {&code, "code.raw", 256, 64, Kind::grey},
    {&tsavel, "tsavel.raw", 256, 64, Kind::grey},
    {&music, "music.raw", 256, 64, Kind::grey},
    {&hundo, "hundo.raw", 256, 64, Kind::grey},
};
const int groupACount = 7;

TEST_F(Textures, LoadTexturesFillsEveryNameFromItsOwnEntry)
{
    // Entry i holds bytes from a start of its own, so a texture showing another's bytes shows.
    std::vector<PackEntry> entries;
    // Kept in table order, so that expected[i] still belongs to showTextures[i] after the entries
    // are reversed.
    std::vector<Bytes> expected;
    unsigned start = 1;
    for (const ShowTexture& t : showTextures) {
        const std::size_t pixels = std::size_t(t.width) * std::size_t(t.height);
        // The starts run from 1 to 20, so no two entries agree at any position: the third begins
        // 3, 40, 77. Grey entries have one byte a pixel and are widened to RGB only for the
        // comparison.
        const Bytes entry = counting(t.kind == Kind::rgb ? pixels * 3 : pixels, start++);
        entries.push_back({t.entry, entry});
        expected.push_back(t.kind == Kind::rgb ? entry : greyAsRgb(entry));
    }
    // Archive entries in reverse, so the table order and not the archive order decides.
    std::reverse(entries.begin(), entries.end());
    writeArchive(entries);

    ::testing::internal::CaptureStderr();
    loadTextures();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    for (std::size_t i = 0; i < std::size(showTextures); i++) {
        const ShowTexture& t = showTextures[i];
        SCOPED_TRACE(t.entry);
        // Read through the table's pointer, so a name stored in the wrong variable shows as wrong
        // pixels or a wrong size.
        const TextureImage image = readBack(*t.name);
        EXPECT_EQ(image.width, t.width);
        EXPECT_EQ(image.height, t.height);
        EXPECT_TRUE(image.rgb == expected[i]);
    }
    // Group A's seven names are generated by one call before group B's thirteen, each group
    // handed out in table order.
    for (int i = 1; i < int(std::size(showTextures)); i++)
        EXPECT_GT(*showTextures[i].name, *showTextures[i - 1].name) << showTextures[i].entry;
    // Seven names from one call are expected to be consecutive, so the last less the first is 6.
    // GL itself promises only unused names; consecutive ones rest on the implementation behind the
    // headless context.
    EXPECT_EQ(*showTextures[groupACount - 1].name - *showTextures[0].name, unsigned(groupACount - 1));
}

// The fresh working directory holds no archive, so each entry is missing. The textures must still
// be defined at full size; their content is left unchecked.
TEST_F(Textures, WithoutTheArchiveEveryTextureExistsAtItsSize)
{
    ::testing::internal::CaptureStderr();
    loadTextures();
    const std::string report = ::testing::internal::GetCapturedStderr();
    // One line for each row of the table, so a texture added there changes this number too.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 20) << report;
    for (const ShowTexture& t : showTextures) {
        SCOPED_TRACE(t.entry);
        EXPECT_NE(report.find(t.entry), std::string::npos);
        GLint width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, *t.name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ(width, t.width);
        EXPECT_EQ(height, t.height);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The archive the build makes holds all twenty at their sizes.
TEST_F(Textures, TheBuiltArchiveHoldsEveryTexture)
{
    // SHOW_DATA_DIR comes from the build. Where no archive has been built the test is skipped, not
    // failed.
    const std::string built = std::string(SHOW_DATA_DIR) + "/" + showArchivePath;
    if (!std::filesystem::exists(built))
        GTEST_SKIP() << "no built archive at " << built;
    // The loader looks in the working directory, so the archive is copied there.
    std::filesystem::copy_file(built, showArchivePath);
    ::testing::internal::CaptureStderr();
    loadTextures();
    // A missing or short entry writes a line, as the upload cases show, so silence means that all
    // entries are there with enough bytes. Longer entries are cut without a report.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
