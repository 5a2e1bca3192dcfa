// The data folder's search, shared by the show and capture: the folders in their order, and the
// first that holds korvi.ac.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "shell/datafolder.h"
#include "tests/support/tempdir.h"

namespace {

TEST(DataFolder, CandidatesInTheirOrder)
{
    struct Case {
        const char* dataDir;
        std::string program, working;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"given", "/opt/q/bin", "/home/v", {"given"}},
        {nullptr, "/opt/q/bin", "/home/v",
         {"/opt/q/bin/data", "/opt/q/bin", "/opt/q/bin/../share/zolda-qvx", "/home/v"}},
        // A program in / itself: no doubled slash.
        {nullptr, "/", "/home/v", {"/data", "/", "/../share/zolda-qvx", "/home/v"}},
        // Neither folder known: only the working folder, as ".".
        {nullptr, "", "", {"."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dataFolderCandidates(c.dataDir, c.program, c.working), c.want)
            << "program " << c.program;
}

TEST(DataFolder, FindsTheFirstFolderHoldingTheArchive)
{
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::filesystem::path& root = scratch.path;
    for (const char* folder : {"empty", "installed", "working"})
        std::filesystem::create_directories(root / folder);
    for (const char* folder : {"installed", "working"})
        std::fclose(std::fopen((root / folder / showArchivePath).c_str(), "wb"));

    int error = 0;
    const std::vector<std::string> candidates = {root / "missing", root / "empty",
                                                 root / "installed", root / "working"};
    EXPECT_EQ(findDataFolder(candidates, &error), (root / "installed").string());
    EXPECT_EQ(findDataFolder({root / "missing", root / "empty"}, &error), "");
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(folderList({"a", "b", "c"}), "a, b or c");
}

}  // namespace
