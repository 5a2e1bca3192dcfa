// `arc a`, the archive tool's add command, run as a program: what it packs under which names,
// its options, its failures (a non-zero exit and no archive, or the old archive untouched) and
// the same bytes on every run. Skips when the arc program has not been built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string arcProgram = std::string(SHOW_BINARY_DIR) + "/arc";

// Hands back what runProgram returns for the command, which the tests compare with 0 for success.
// The arguments travel as one string, so a file or entry name containing a space would be split.
int runArc(const std::string& arguments)
{
    return runProgram(arcProgram, "a " + arguments);
}

// Copies the entry out and frees the reader's buffer. A failed read gives a two-byte value rather
// than a failure here, so the caller's comparison fails under its own trace.
Bytes readBack(const std::string& archive, const std::string& name)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (!readArchiveEntry(&data, &size, name.c_str(), archive.c_str(), ""))
        return Bytes{0xBA, 0xD0};  // cannot be one of the test files
    Bytes bytes(data, data + size);
    std::free(data);
    return bytes;
}

// Entry names in archive order, with the main header flags and each entry's method.
struct Listing {
    unsigned mainFlags = 0;
    std::vector<std::string> names;
    std::vector<unsigned> methods;
};

// Walks the headers by their size fields alone, checking no CRC or type, so it suits only archives
// expected to be well formed. An entry named notes.txt has a header of 32 + 9 = 41 bytes, and the
// next header starts 41 + packed bytes further on.
Listing listArchive(const Bytes& archive)
{
    Listing listing;
    // Anything shorter than the marker and main header gives an empty listing with zero flags.
    if (archive.size() < 20)
        return listing;
    listing.mainFlags = archive[10] | (archive[11] << 8);
    // The 7-byte marker and the 13-byte main header come before the first entry.
    std::size_t at = 20;
    while (at + 32 <= archive.size()) {
        std::size_t headerSize = archive[at + 5] | (archive[at + 6] << 8);
        // The top byte is widened before the shift: as an int, a value of 0x80 or more shifted by
        // 24 would reach the sign bit.
        std::size_t packed = archive[at + 7] | (archive[at + 8] << 8) | (archive[at + 9] << 16) |
                             (static_cast<std::size_t>(archive[at + 10]) << 24);
        std::size_t nameSize = archive[at + 26] | (archive[at + 27] << 8);
        listing.names.emplace_back(archive.begin() + at + 32, archive.begin() + at + 32 + nameSize);
        listing.methods.push_back(archive[at + 25]);
        at += headerSize + packed;
    }
    return listing;
}

// Counts the direct children of a directory, and a subdirectory counts as one.
std::size_t filesIn(const std::string& dir)
{
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        (void)item;
        count++;
    }
    return count;
}

// The tests use relative paths and count what lies in ".", so the working directory must hold
// nothing before SetUp creates "in".
class ArcAdd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fileExists(arcProgram))
            GTEST_SKIP() << "arc has not been built: " << arcProgram;
        std::filesystem::create_directory("in");
        std::string text;
        // The two numbers together repeat every 320 lines, which gives the packer long matches to
        // find.
        for (int i = 0; i < 4000; i++)
            text += "row " + std::to_string(i % 64) + " order " + std::to_string(i % 10) + "\n";
        textFile = Bytes(text.begin(), text.end());
        // A wave with a period of 50 samples: it climbs from 128 to 224, then falls from 228 to
        // 132, so each value fits a byte.
        for (int i = 0; i < 30000; i++)
            toneFile.push_back(static_cast<unsigned char>(128 + (i % 50 < 25 ? i % 25 : 25 - i % 25) * 4));
        ASSERT_TRUE(writeFileBytes("in/notes.txt", textFile));
        ASSERT_TRUE(writeFileBytes("in/tone.raw", toneFile));
    }

    TempDir dir;
    Bytes textFile, toneFile;
};

}  // namespace

TEST_F(ArcAdd, PacksFilesUnderTheirNamesWithTheOptionsGiven)
{
    struct Case {
        const char* options;
        const char* files;
        std::vector<std::string> names;
        unsigned mainFlags;
        // True when each entry must use method 0x30; when false, any other method will do.
        bool stored;
    };
    // A bare path is stored under its last part, while NAME=PATH sets the name. The literal in the
    // second case puts two backslashes on the command line and one is expected in the archive, so
    // one level of escaping is removed on the way.
    const Case cases[] = {
        {"", "in/notes.txt in/tone.raw", {"notes.txt", "tone.raw"}, 0x00, false},
        {"", "data\\\\Notes.TXT=in/notes.txt sound=in/tone.raw", {"data\\Notes.TXT", "sound"}, 0x00, false},
        {"--solid", "in/tone.raw in/notes.txt", {"tone.raw", "notes.txt"}, 0x08, false},
        {"--store", "in/notes.txt in/tone.raw", {"notes.txt", "tone.raw"}, 0x00, true},
        {"--solid --store", "in/notes.txt", {"notes.txt"}, 0x08, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.files);
        // Adding to an existing archive keeps its entries, so a leftover from the previous case
        // would spoil the list of names.
        std::filesystem::remove("out.ac");
        ASSERT_EQ(runArc(std::string(c.options) + " out.ac " + c.files), 0);
        Bytes archive = readFileBytes("out.ac");
        Listing listing = listArchive(archive);
        EXPECT_EQ(listing.mainFlags, c.mainFlags);
        EXPECT_EQ(listing.names, c.names);
        for (std::size_t i = 0; i < listing.methods.size(); i++)
            EXPECT_EQ(listing.methods[i] == 0x30, c.stored) << listing.names[i];
        for (const std::string& name : listing.names) {
            // "otes" matches both notes.txt and Notes.TXT, whatever the case of the first letter,
            // and neither tone.raw nor sound.
            bool isText = name.find("otes") != std::string::npos;
            EXPECT_EQ(readBack("out.ac", name), isText ? textFile : toneFile) << name;
        }
    }
}

TEST_F(ArcAdd, SameBytesOnEveryRun)
{
    // From the second option on both archives already exist, so those runs replace entries in two
    // archives that start out equal.
    for (const char* options : {"", "--solid", "--store"}) {
        ASSERT_EQ(runArc(std::string(options) + " first.ac in/notes.txt in/tone.raw"), 0);
        ASSERT_EQ(runArc(std::string(options) + " second.ac in/notes.txt in/tone.raw"), 0);
        EXPECT_EQ(readFileBytes("first.ac"), readFileBytes("second.ac")) << options;
    }
}

TEST_F(ArcAdd, FailuresLeaveNoArchiveBehind)
{
    struct Case {
        const char* name;
        std::string arguments;
    };
    // A_b and a/B differ as strings but must be refused as one name. The 260-character name is one
    // longer than the container takes.
    const Case cases[] = {
        {"missing input", "out.ac in/notes.txt in/missing.raw"},
        {"input is a directory", "out.ac in"},
        {"names that clash on lookup", "out.ac A_b=in/notes.txt a/B=in/tone.raw"},
        {"name too long", "out.ac " + std::string(260, 'n') + "=in/notes.txt"},
        {"unknown option", "--fast out.ac in/notes.txt"},
        {"no files", "out.ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("out.ac");
        EXPECT_NE(runArc(c.arguments), 0);
        EXPECT_FALSE(fileExists("out.ac"));
        // The one item allowed is "in", so a temporary file left behind also fails the test.
        EXPECT_EQ(filesIn("."), 1u) << "something was left in the directory";
    }

    // An archive already there stays as it was when the new one cannot be made.
    ASSERT_EQ(runArc("out.ac in/tone.raw"), 0);
    Bytes before = readFileBytes("out.ac");
    EXPECT_NE(runArc("out.ac in/notes.txt in/missing.raw"), 0);
    EXPECT_EQ(readFileBytes("out.ac"), before);
    // Just "in" and out.ac.
    EXPECT_EQ(filesIn("."), 2u);
}

// An archive that is there keeps what it holds: same-name entries (as the reader looks names
// up) are replaced in place, new ones follow, and an archive that cannot be read whole is not
// touched rather than losing entries.
TEST_F(ArcAdd, AddsToAnExistingArchiveWithoutLosingEntries)
{
    ASSERT_EQ(runArc("out.ac in/notes.txt in/tone.raw"), 0);
    const Bytes more = {'m', 'o', 'r', 'e'};
    ASSERT_TRUE(writeFileBytes("in/more.txt", more));
    // NOTES.TXT matches the stored notes.txt without regard to case: it takes over the first place
    // with its new spelling and the tone data, while more.txt goes to the end.
    ASSERT_EQ(runArc("out.ac NOTES.TXT=in/tone.raw in/more.txt"), 0);
    Listing listing = listArchive(readFileBytes("out.ac"));
    EXPECT_EQ(listing.names, (std::vector<std::string>{"NOTES.TXT", "tone.raw", "more.txt"}));
    EXPECT_EQ(readBack("out.ac", "NOTES.TXT"), toneFile);
    EXPECT_EQ(readBack("out.ac", "tone.raw"), toneFile);
    EXPECT_EQ(readBack("out.ac", "more.txt"), more);

    const Bytes whole = readFileBytes("out.ac");
    const struct {
        const char* what;
        Bytes bytes;
    } untouchable[] = {
        {"not an archive", {'j', 'u', 'n', 'k'}},
        {"cut inside its last entry", Bytes(whole.begin(), whole.end() - 2)},
    };
    for (const auto& c : untouchable) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileBytes("old.ac", c.bytes));
        // The exit code is pinned to 1 here, where the other failures need only be non-zero.
        EXPECT_EQ(runArc("old.ac in/more.txt"), 1);
        EXPECT_EQ(readFileBytes("old.ac"), c.bytes);
    }

    // The archive's folder is made when missing.
    ASSERT_EQ(runArc("new/sub/out.ac in/more.txt"), 0);
    EXPECT_EQ(readBack("new/sub/out.ac", "more.txt"), more);
}
