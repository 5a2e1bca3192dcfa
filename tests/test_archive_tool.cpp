// The archive tool (arc l, t, x) run as a program on small archives: exit status, messages, and
// where extracted files land, entry names that try to leave the directory included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archivebuilder.h"
#include "tests/support/rarstream.h"

using namespace archivebuilder;

namespace {

// status stays -1 if the pipe can't be opened or the shell doesn't exit normally. No row expects
// -1, so either case fails its row.
struct ToolRun {
    int status;
    std::string output;  // stdout and stderr
};

// `shell` comes before the command in the same shell (a limit, say); the arguments may redirect
// the tool's standard output, its standard error still comes back.
ToolRun runArc(const std::string& directory, const std::string& arguments,
               const std::string& shell = "")
{
    std::string command = "cd '" + directory + "' && { " + shell + " '" SHOW_BINARY_DIR "/arc' " +
                          arguments + "; } 2>&1";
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
    const std::string packedString(packedText.begin(), packedText.end());
    FileEntry split = storedEntry("split.bin", toBytes("part"));
    split.flags |= 0x02;
    FileEntry badCrc = storedEntry("bad.bin", toBytes("bytes"));
    badCrc.fileCrc ^= 1;

    const std::string dir = testDirectory() + "/tool";
    const std::string outside = testDirectory() + "/outside";
    std::filesystem::create_directories(dir + "/out");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, dir + "/linkdir");
    const Bytes good = ArchiveBuilder()
                           .stored("dir\\Stored.txt", toBytes("stored bytes"))
                           .compressed("packed.txt", w.finishEntry(), packedText)
                           .bytes;
    writeFile("tool/good.rar", good);
    // Cut inside the second entry.
    writeFile("tool/cut.rar", Bytes(good.begin(), good.end() - 8));
    writeFile("tool/hostile.rar", ArchiveBuilder()
                                      .stored("../../escape.txt", toBytes("x"))
                                      .stored("/tmp/absolute.txt", toBytes("y"))
                                      .stored("..", toBytes("z"))
                                      .stored("C:\\drive.txt", toBytes("v"))
                                      .stored("line\nbreak", toBytes("w"))
                                      .bytes);
    writeFile("tool/link.rar", ArchiveBuilder().stored("linkdir\\x.txt", toBytes("x")).bytes);
    writeFile("tool/damaged.rar", ArchiveBuilder().add(badCrc).stored("fine.bin", toBytes("ok")).bytes);
    writeFile("tool/volume.rar", ArchiveBuilder(0x01).stored("a", toBytes("a")).bytes);
    writeFile("tool/split.rar", ArchiveBuilder().add(split).bytes);

    // Three stored entries, laid out as `arc a` lays them (the first file header at offset 20),
    // damaged as a disk or a transfer damages them: one bit of the first header's type byte, one
    // bit of its packed size (its data then runs 256 MiB past the end of the file).
    const Bytes three = ArchiveBuilder()
                            .stored("a.txt", toBytes("aaaa"))
                            .stored("b.txt", toBytes("bbbbb"))
                            .stored("c.txt", toBytes("cccccc"))
                            .bytes;
    Bytes flippedType = three;
    flippedType[22] ^= 0x01;
    Bytes flippedSize = three;
    flippedSize[30] ^= 0x10;
    writeFile("tool/type.rar", flippedType);
    writeFile("tool/size.rar", flippedSize);
    // Names a reader cannot take whole: longer than 259 bytes, or with a zero byte inside.
    const std::string longName = std::string(250, 'd') + "/script.sh.txt";
    writeFile("tool/long.rar", ArchiveBuilder().stored(longName, toBytes("long")).stored("fine.txt", toBytes("f")).bytes);
    writeFile("tool/zero.rar", ArchiveBuilder().stored(std::string("z.txt\0.sh", 9), toBytes("z")).bytes);
    FileEntry evilFolder = storedEntry("../../evildir", {});
    evilFolder.flags |= 0xE0;
    writeFile("tool/evil.rar", ArchiveBuilder().add(evilFolder).bytes);
    // Entries whose sizes together pass what arc a holds in memory (their headers say so; the
    // limit is met before any of them is decoded).
    FileEntry largeHalf = storedEntry("half1", toBytes("h"));
    largeHalf.unpackedSize = 150u << 20;
    FileEntry otherHalf = largeHalf;
    otherHalf.name = "half2";
    writeFile("tool/halves.rar", ArchiveBuilder().add(largeHalf).add(otherHalf).bytes);
    // Inputs that are no regular file, and one larger than a reader takes (sparse).
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder");
    {
        std::FILE* big = std::fopen((dir + "/big.bin").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        std::fclose(big);
        std::filesystem::resize_file(dir + "/big.bin", (256u << 20) + 1);
    }
    // A limit on the address space only holds without a sanitizer's shadow memory.
    const bool sanitized = std::getenv("ASAN_OPTIONS") != nullptr || std::getenv("TSAN_OPTIONS") != nullptr;
    const std::string limited = sanitized ? "" : "ulimit -v 200000;";

    // Run in order in one folder: later rows meet the files earlier ones left.
    const struct {
        std::string arguments;
        int status;
        std::vector<std::string> saying;
        std::vector<std::string> files;  // relative to the work directory, with their contents
        std::vector<std::string> contents;
        std::string shell = "";  // before the command, in its shell
    } cases[] = {
        {"--help", 0, {"arc l ARCHIVE", "arc x [-f] [-C DIR] [-o OUT] ARCHIVE [NAME...]",
                       "an entry of the same\n", "Exit status: 0 success, 1 failure"}, {}, {}},
        {"x --help", 0, {"arc a [--solid]"}, {}, {}},
        {"--version", 0, {"arc "}, {}, {}},
        {"", 2, {"usage"}, {}, {}},
        {"q good.rar", 2, {"unknown command"}, {}, {}},
        {"x", 2, {"needs an ARCHIVE"}, {}, {}},
        {"x -z good.rar", 2, {"unknown option -z"}, {}, {}},
        {"x -o p.txt good.rar", 2, {"exactly one NAME"}, {}, {}},
        {"x good.rar -C", 2, {"needs a value"}, {}, {}},
        {"l", 2, {"one ARCHIVE"}, {}, {}},
        {"l good.rar", 0, {"dir\\Stored.txt", "stored", "packed.txt", "m3", "2 entries, ratio"}, {}, {}},
        {"t good.rar", 0, {"ok      dir\\Stored.txt", "ok      packed.txt", "0 failed"}, {}, {}},
        // One entry, under its stored path; a second time it is not overwritten, with -f it is.
        {"x good.rar DIR/STORED.TXT", 0, {"-> dir/Stored.txt"}, {"dir/Stored.txt"}, {"stored bytes"}},
        {"x good.rar dir_stored.txt", 1, {"exists; not overwritten", "0 entries extracted, 1 failed"},
         {"dir/Stored.txt"}, {"stored bytes"}},
        {"x -f good.rar dir/stored.txt", 0, {"1 entry extracted, 0 failed"}, {"dir/Stored.txt"}, {"stored bytes"}},
        {"x good.rar packed.txt -o out/p.txt", 0, {}, {"out/p.txt"}, {packedString}},
        {"x good.rar packed.txt -o -", 0, {packedString, "standard output"}, {}, {}},
        // Every entry, into a folder made for it (parents too); several names.
        {"x good.rar -C all/in/here", 0, {"2 entries extracted, 0 failed"},
         {"all/in/here/dir/Stored.txt", "all/in/here/packed.txt"}, {"stored bytes", packedString}},
        {"x -C two good.rar packed.txt 'dir\\stored.txt'", 0, {"2 entries extracted"},
         {"two/packed.txt", "two/dir/Stored.txt"}, {packedString, "stored bytes"}},
        {"x good.rar absent.txt packed.txt -C part", 1, {"absent.txt: entry not found",
                                                        "1 entry extracted, 1 failed"},
         {"part/packed.txt"}, {packedString}},
        {"t damaged.rar", 1, {"FAILED  bad.bin: CRC-32 mismatch", "ok      fine.bin", "1 failed"}, {}, {}},
        {"x damaged.rar -C damaged", 1, {"CRC-32 mismatch", "1 entry extracted, 1 failed"},
         {"damaged/fine.bin"}, {"ok"}},
        {"t cut.rar", 1, {"ok      dir\\Stored.txt", "FAILED"}, {}, {}},
        {"x cut.rar -C cut", 1, {"packed.txt: packed data", "1 entry extracted, 1 failed"}, {"cut/dir/Stored.txt"}, {"stored bytes"}},
        {"l missing.rar", 1, {"cannot open", "No such file"}, {}, {}},
        {"l volume.rar", 1, {"not supported"}, {}, {}},
        {"t split.rar", 1, {"not supported"}, {}, {}},
        // Names that would leave the target folder are refused; the others are extracted.
        {"x hostile.rar -C jail", 1, {"../../escape.txt: refused", "/tmp/absolute.txt: refused",
                                      "C:\\drive.txt: refused", "1 entry extracted, 4 failed"},
         {"jail/line\nbreak"}, {"w"}},
        {"x hostile.rar ../../escape.txt", 1, {"refused"}, {}, {}},
        // A folder on the way that is a link is not followed.
        {"x link.rar", 1, {"linkdir is not a folder"}, {}, {}},
        {"l hostile.rar", 0, {"line?break"}, {}, {}},
        // `help` is help only as the command; elsewhere it is a name. Options stand anywhere,
        // and after `--` an argument that looks like one is a name.
        {"help", 0, {"arc l ARCHIVE"}, {}, {}},
        {"x good.rar help", 1, {"help: entry not found"}, {}, {}},
        {"a help.rar help", 1, {"cannot read help"}, {}, {}},
        {"x good.rar -- -C", 1, {"-C: entry not found"}, {}, {}},
        {"a dash.rar -- --store", 1, {"cannot read --store"}, {}, {}},
        {"a late.rar dir/Stored.txt --store", 0, {}, {}, {}},
        {"l late.rar", 0, {"Stored.txt", "stored", "1 entry"}, {}, {}},
        {"x late.rar -C late -f", 0, {"1 entry extracted"}, {"late/Stored.txt"}, {"stored bytes"}},
        // Damage is reported, and every entry after it that can still be reached is.
        {"t type.rar", 1, {"FAILED  block at offset 20 (it reads as the header of a.txt): damaged block header (header CRC mismatch)",
                           "ok      b.txt", "ok      c.txt", "1 damaged block"}, {}, {}},
        {"t size.rar", 1, {"block at offset 20", "ok      b.txt", "ok      c.txt", "FAILED"}, {}, {}},
        {"l type.rar", 1, {"b.txt", "c.txt", "block at offset 20"}, {}, {}},
        {"x size.rar -C size", 1, {"block at offset 20", "2 entries extracted, 0 failed; 1 damaged block"},
         {"size/b.txt", "size/c.txt"}, {"bbbbb", "cccccc"}},
        {"l cut.rar", 1, {"packed.txt: packed data cut short (the block runs past the end"}, {}, {}},
        // Output that cannot be written is a failure, named.
        {"x good.rar packed.txt -o - >/dev/full", 1, {"packed.txt: cannot write to standard output",
                                                      "0 entries extracted, 1 failed"}, {}, {}},
        {"l good.rar >/dev/full", 1, {"cannot write the listing"}, {}, {}},
        {"t good.rar >/dev/full", 1, {"cannot write the test report"}, {}, {}},
        // Names that cannot be taken whole are refused, never cut.
        {"l long.rar", 1, {"name longer than 259 bytes", "fine.txt"}, {}, {}},
        {"t long.rar", 1, {"FAILED  dddd", "(264 bytes): name longer than 259 bytes", "ok      fine.txt"}, {}, {}},
        {"x long.rar -C long", 1, {"name longer than 259 bytes", "1 entry extracted, 1 failed"},
         {"long/fine.txt"}, {"f"}},
        {"x zero.rar -C zero", 1, {"zero byte", "0 entries extracted, 1 failed"}, {}, {}},
        {"a toolong.rar " + longName + "=good.rar", 1, {"must be 1 to 259 bytes (it has 264); refused, not cut"}, {}, {}},
        {"x evil.rar -C evil", 1, {"../../evildir: refused", "0 entries extracted, 1 failed"}, {}, {}},
        // Inputs: what is no regular file is refused at open (a FIFO is never waited on), what
        // a reader could not take back is refused before it is read, and the archive stays.
        {"t fifo", 1, {"fifo: not a regular file"}, {}, {}},
        {"a new.rar fifo", 1, {"cannot read fifo: not a regular file (a FIFO)"}, {}, {}},
        {"a new.rar /dev/zero", 1, {"not a regular file (a device)"}, {}, {}, limited},
        {"a new.rar folder", 1, {"not a regular file (a folder)"}, {}, {}},
        {"a good.rar big.bin", 1, {"cannot read big.bin: larger than the 256 MiB an entry may hold"}, {}, {}, limited},
        {"t good.rar", 0, {"2 entries tested, 0 failed"}, {}, {}},
        {"a halves.rar good.rar", 1, {"come to more than the 256 MiB arc a holds in memory at once",
                                      "the archive is left as it is"}, {}, {}, limited},
        // An output in the way that is no regular file is never replaced, -f or not.
        {"x -f good.rar packed.txt -o fifo", 1, {"fifo exists and is not a regular file"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("arc " + c.arguments);
        ToolRun run = runArc(dir, c.arguments, c.shell);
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
    EXPECT_FALSE(std::filesystem::exists(dir + "/drive.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/x.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/p.txt"));
    // Nothing under a name cut short, no folder outside, no archive made of refused inputs, and
    // no temporary file left.
    EXPECT_FALSE(std::filesystem::exists(dir + "/long/" + std::string(250, 'd') + "/script.sh"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/zero/z.txt"));
    EXPECT_FALSE(std::filesystem::exists(testDirectory() + "/../evildir"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.rar"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/toolong.rar"));
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_EQ(file.path().filename().string().rfind(".arc.", 0), std::string::npos) << file.path();
}
