// The archive tool (arc l, t, x) run as a program on small archives: exit status, messages, and
// where extracted files land, entry names that try to leave the directory included.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archivebuilder.h"
#include "tests/support/rarstream.h"

using namespace archivebuilder;

namespace {

struct ToolRun {
    int status;
    std::string output;  // stdout and stderr
};

ToolRun runArc(const std::string& directory, const std::string& arguments)
{
    std::string command = "cd '" + directory + "' && '" SHOW_BINARY_DIR "/arc' " + arguments + " 2>&1";
    ToolRun run{-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(ArchiveTool, Commands)
{
    if (!std::filesystem::exists(SHOW_BINARY_DIR "/arc"))
        GTEST_SKIP() << "arc is not built in " << SHOW_BINARY_DIR;

    rarstream::Rar20Writer w;
    w.beginEntry(false);
    w.defaultLzTables();
    w.literals("compressed entry, compressed entry, compressed entry");
    Bytes packedText = w.entryOutput();
    FileEntry split = storedEntry("split.bin", toBytes("part"));
    split.flags |= 0x02;
    FileEntry badCrc = storedEntry("bad.bin", toBytes("bytes"));
    badCrc.fileCrc ^= 1;

    const std::string dir = testDirectory() + "/tool";
    std::filesystem::create_directories(dir + "/out");
    writeFile("tool/good.rar", ArchiveBuilder()
                                   .stored("dir\\Stored.txt", toBytes("stored bytes"))
                                   .compressed("packed.txt", w.finishEntry(), packedText)
                                   .bytes);
    writeFile("tool/hostile.rar", ArchiveBuilder()
                                      .stored("../../escape.txt", toBytes("x"))
                                      .stored("/tmp/absolute.txt", toBytes("y"))
                                      .stored("..", toBytes("z"))
                                      .stored("line\nbreak", toBytes("w"))
                                      .bytes);
    writeFile("tool/damaged.rar", ArchiveBuilder().add(badCrc).stored("fine.bin", toBytes("ok")).bytes);
    writeFile("tool/volume.rar", ArchiveBuilder(0x01).stored("a", toBytes("a")).bytes);
    writeFile("tool/split.rar", ArchiveBuilder().add(split).bytes);

    const struct {
        std::string arguments;
        int status;
        std::vector<std::string> saying;
        std::vector<std::string> files;  // relative to the work directory, with their contents
        std::vector<std::string> contents;
    } cases[] = {
        {"--help", 0, {"arc l ARCHIVE", "arc t ARCHIVE", "arc x ARCHIVE NAME [OUT]"}, {}, {}},
        {"", 1, {"usage"}, {}, {}},
        {"q good.rar", 1, {"unknown command"}, {}, {}},
        {"l good.rar", 0, {"dir\\Stored.txt", "stored", "packed.txt", "m3", "2 entries"}, {}, {}},
        {"t good.rar", 0, {"ok      dir\\Stored.txt", "ok      packed.txt", "0 failed"}, {}, {}},
        {"x good.rar DIR/STORED.TXT", 0, {"-> Stored.txt"}, {"Stored.txt"}, {"stored bytes"}},
        {"x good.rar packed.txt out/p.txt", 0, {}, {"out/p.txt"}, {std::string(packedText.begin(), packedText.end())}},
        {"x good.rar absent.txt", 1, {"entry not found"}, {}, {}},
        {"t damaged.rar", 1, {"FAILED  bad.bin: CRC-32 mismatch", "ok      fine.bin", "1 failed"}, {}, {}},
        {"x damaged.rar bad.bin", 1, {"CRC-32 mismatch"}, {}, {}},
        {"l missing.rar", 1, {"cannot open"}, {}, {}},
        {"l volume.rar", 1, {"not supported"}, {}, {}},
        {"t split.rar", 1, {"not supported"}, {}, {}},
        {"x hostile.rar ../../escape.txt", 0, {"-> escape.txt"}, {"escape.txt"}, {"x"}},
        {"x hostile.rar /tmp/absolute.txt", 0, {"-> absolute.txt"}, {"absolute.txt"}, {"y"}},
        {"x hostile.rar ..", 1, {"give OUT"}, {}, {}},
        {"l hostile.rar", 0, {"line?break"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arc " + c.arguments);
        ToolRun run = runArc(dir, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const std::string& text : c.saying)
            EXPECT_NE(run.output.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << run.output;
        for (std::size_t i = 0; i < c.files.size(); i++) {
            Bytes written = readFile(dir + "/" + c.files[i]);
            EXPECT_EQ(std::string(written.begin(), written.end()), c.contents[i]) << c.files[i];
        }
    }
    // Nothing left the work directory.
    EXPECT_FALSE(std::filesystem::exists(testDirectory() + "/escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/../../escape.txt"));
}
