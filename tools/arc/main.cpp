// arc: lists, tests and extracts the entries of the show's archives (RAR 1.5–2.0 container,
// stored and RAR 2.0-compressed entries) with the show's own reader, and adds files to archives
// through the packer (arcadd.cpp).
//
// Exit status everywhere: 0 success, 1 failure (the summary line says what failed; damage,
// refusals and write failures included), 2 wrong usage. Extraction writes each entry under its
// stored path inside the target folder; a name that would lead out of it is refused, and an
// existing file is kept unless -f is given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "assets/assets.h"
#include "cmdline/optiontable.h"
#include "shell/programname.h"
#include "tools/arc/arcadd.h"
#include "tools/arc/arcfiles.h"

using namespace archive;

namespace {

// Returns the wrong-usage status itself, so that a caller can report and leave in one statement,
// `return usageError(...)`.
int usageError(const std::string& text)
{
    std::fprintf(stderr, "arc: %s\nTry 'arc --help'.\n", text.c_str());
    return 2;
}

std::string methodName(const FileHeader& header)
{
    if (header.method == storedMethod)
        return "stored";
    // The digit is the distance from 0x30, so method 0x33 prints as "m3". The stored method is
    // dealt with above, and a value outside 0x31 to 0x35 falls through to hexadecimal.
    if (header.method >= 0x31 && header.method <= 0x35)
        return "m" + std::to_string(header.method - 0x30);
    // Room for "0x", the hex digits and the terminator; a method of 0x99 gives "0x99". snprintf
    // cuts off longer text rather than overrunning the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", header.method);
    return text;
}

std::string flagText(const FileHeader& header)
{
    // Letters are added in a fixed order, so a solid, encrypted entry reads "se". Either split
    // flag alone gives 'v', and an entry with none of these flags shows "-", which keeps the
    // column filled.
    std::string flags;
    if (header.headerFlags & fileSolidFlag)
        flags += 's';
    if (header.headerFlags & fileEncryptedFlag)
        flags += 'e';
    if (header.headerFlags & (fileSplitBeforeFlag | fileSplitAfterFlag))
        flags += 'v';
    return flags.empty() ? "-" : flags;
}

// An entry name as printed: control bytes show as '?', so that no name can steer the terminal.
std::string printable(const char* name)
{
    std::string text = name;
    // The cast matters where plain char is signed: without it, bytes from 0x80 up would compare as
    // negative and turn into '?', spoiling names with non-ASCII letters. Each replaced byte
    // becomes one '?', so the length stays the same.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

bool isSplit(const FileHeader& header)
{
    // Either flag is enough: an entry may begin in an earlier volume, go on in a later one, or
    // both.
    return (header.headerFlags & (fileSplitBeforeFlag | fileSplitAfterFlag)) != 0;
}

// The dictionary bits all set mark a folder entry.
bool isFolderEntry(const FileHeader& header)
{
    return (header.headerFlags & fileDictionaryMask) == fileDictionaryMask;
}

bool openOrReport(const char* path)
{
    reader.checkHeaders = true;
    ArchiveStatus status = openArchive(path);
    if (status != archiveOk) {
        if (status == archiveCannotOpen)
            std::fprintf(stderr, "arc: %s: %s: %s\n", path, archiveStatusText(status),
                         std::strerror(errno));
        else
            std::fprintf(stderr, "arc: %s: %s\n", path, archiveStatusText(status));
        return false;
    }
    if (reader.mainHeader.headerFlags & mainVolumeFlag) {
        std::fprintf(stderr, "arc: %s: multi-volume archives are not supported\n", path);
        closeArchive();
        return false;
    }
    return true;
}

std::string entriesText(int count)
{
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// The checked walk of one command: the entries one by one. Damage on the way (a header whose CRC
// does not match, a block cut short, data running past the end, a sub block) is reported with
// one line naming where and why, and counted; the walk goes on at the next whole file header
// found after it, so that every entry that can still be reached is.
struct Walk {
    const char* path;
    std::FILE* lines;     // where the damage lines go: the command's own lines
    int damaged = 0;      // damaged blocks and headers met
    bool started = false;
};

void reportDamage(Walk& walk, const char* what, std::int64_t offset, ArchiveStatus why,
                  WalkResult next)
{
    walk.damaged++;
    std::string place = std::string(what) + " at offset " + std::to_string(offset);
    std::string name;
    const std::int64_t resumed = reader.currentHeader.blockPos;
    if (std::strcmp(what, "block") == 0 && nameInBlock(offset, &name))
        place += " (it reads as the header of " + printable(name.c_str()) + ")";
    const std::string after = next == walkFileHeader
                                  ? "the walk goes on at offset " + std::to_string(resumed)
                                  : "no entry after it";
    if (walk.lines == stdout)
        std::printf("FAILED  %s: %s; %s\n", place.c_str(), archiveStatusText(why), after.c_str());
    else
        std::fprintf(stderr, "arc: %s: %s: %s; %s\n", walk.path, place.c_str(),
                     archiveStatusText(why), after.c_str());
}

bool nextEntry(Walk& walk)
{
    WalkResult result;
    if (!walk.started && reader.mainStatus != archiveOk) {
        result = findNextFileHeader();
        reportDamage(walk, "main header", markerSize, reader.mainStatus, result);
    } else {
        result = nextFileHeader();
    }
    walk.started = true;
    while (result == walkBadBlock || result == walkSubBlock) {
        const std::int64_t offset = result == walkSubBlock ? reader.walkPos : reader.walkStopPos;
        const ArchiveStatus why = reader.walkStatus;
        if (result == walkSubBlock) {
            // Sub blocks belong to later versions of the format; nothing after one is read.
            walk.damaged++;
            if (walk.lines == stdout)
                std::printf("FAILED  sub block at offset %lld: not supported; entries after it "
                            "are not read\n", static_cast<long long>(offset));
            else
                std::fprintf(stderr, "arc: %s: sub block at offset %lld: not supported; entries "
                             "after it are not read\n", walk.path, static_cast<long long>(offset));
            return false;
        }
        result = findNextFileHeader();
        reportDamage(walk, "block", offset, why, result);
    }
    return result == walkFileHeader;
}

std::string damageText(const Walk& walk)
{
    if (walk.damaged == 0)
        return "";
    return "; " + std::to_string(walk.damaged) + " damaged block" + (walk.damaged == 1 ? "" : "s") +
           " (what they held is lost): FAILED";
}

// The final flush of standard output: a full disk or a closed pipe is a failure like any other.
bool flushOutput(const char* what)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "arc: cannot write %s to standard output: %s\n", what,
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
}

// A name shown in a line when it is not whole: its first bytes and what is wrong.
std::string shownName(const FileHeader& header)
{
    if (header.nameProblem == archiveNameTooLong)
        return printable(header.name) + "... (" + std::to_string(header.nameSize) + " bytes)";
    return printable(header.name);
}

int listCommand(const char* path)
{
    if (!openOrReport(path))
        return 1;
    std::printf("Archive: %s%s\n", path, archiveIsSolid() ? " (solid)" : "");
    std::printf("%10s %10s  %-6s %3s  %-8s  %-5s %s\n", "Packed", "Unpacked", "Method", "Ver",
                "CRC-32", "Flags", "Name");
    int count = 0;
    int refused = 0;
    std::uint64_t packed = 0;
    std::uint64_t unpacked = 0;
    bool splitMet = false;
    Walk walk{path, stderr};
    while (nextEntry(walk)) {
        const FileHeader& header = reader.currentHeader;
        if (header.nameProblem != archiveOk) {
            std::fprintf(stderr, "arc: %s: %s: %s\n", path, shownName(header).c_str(),
                         archiveStatusText(header.nameProblem));
            refused++;
            continue;
        }
        if (header.pastEnd) {
            std::fprintf(stderr, "arc: %s: %s: %s\n", path, printable(header.name).c_str(),
                         archiveStatusText(archivePastEnd));
            refused++;
        }
        std::printf("%10u %10u  %-6s %3u  %08x  %-5s %s\n", header.packedSize,
                    header.unpackedSize, methodName(header).c_str(), header.unpackVersion,
                    header.fileCrc, flagText(header).c_str(), printable(header.name).c_str());
        splitMet = splitMet || isSplit(header);
        packed += header.packedSize;
        unpacked += header.unpackedSize;
        count++;
    }
    closeArchive();
    std::string ratio = "-";
    if (unpacked > 0)
        ratio = std::to_string((packed * 100 + unpacked / 2) / unpacked) + "%";
    std::printf("%10llu %10llu  %s, ratio %s\n", static_cast<unsigned long long>(packed),
                static_cast<unsigned long long>(unpacked), entriesText(count).c_str(),
                ratio.c_str());
    bool ok = walk.damaged == 0 && refused == 0;
    if (walk.damaged > 0)
        std::fprintf(stderr, "arc: %s: %d damaged block%s: entries in them are not listed\n", path,
                     walk.damaged, walk.damaged == 1 ? "" : "s");
    if (splitMet) {
        std::fprintf(stderr, "arc: %s: entries split across volumes (v) are not supported\n", path);
        ok = false;
    }
    return flushOutput("the listing") && ok ? 0 : 1;
}

int testCommand(const char* path)
{
    if (!openOrReport(path))
        return 1;
    int tested = 0;
    int failed = 0;
    Walk walk{path, stdout};
    while (nextEntry(walk)) {
        const FileHeader& header = reader.currentHeader;
        tested++;
        if (header.nameProblem != archiveOk) {
            // A solid archive's later entries still need it decoded.
            if (archiveIsSolid())
                processEntry(false, nullptr, nullptr);
            std::printf("FAILED  %s: %s\n", shownName(header).c_str(),
                        archiveStatusText(header.nameProblem));
            failed++;
            continue;
        }
        if (isSplit(header)) {
            std::printf("FAILED  %s: split across volumes: not supported\n",
                        printable(header.name).c_str());
            failed++;
            continue;
        }
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        ArchiveStatus status = processEntry(true, &data, &size);
        std::free(data);
        if (status == archiveOk) {
            std::printf("ok      %s\n", printable(header.name).c_str());
        } else {
            std::printf("FAILED  %s: %s\n", printable(header.name).c_str(),
                        archiveStatusText(status));
            failed++;
        }
    }
    closeArchive();
    std::printf("%s tested, %d failed%s\n", entriesText(tested).c_str(), failed,
                damageText(walk).c_str());
    const bool written = flushOutput("the test report");
    return failed == 0 && walk.damaged == 0 && written ? 0 : 1;
}

// --- Extraction ---------------------------------------------------------------------------------

struct ExtractOptions {
    bool force = false;
    std::string folder;        // -C DIR; empty: the working folder
    std::string output;        // -o OUT; "-" for standard output; empty: by entry name
    std::vector<std::string> names;  // empty: every entry
    std::vector<std::string> operands;  // ARCHIVE [NAME...], as given
};

// The entry's stored path as folders and a file name, or false when it would leave the target
// folder (an absolute path, a drive, "..") or names no file.
bool confinedParts(const char* name, std::vector<std::string>* parts)
{
    // `parts` may hold a partial path when the result is false, so callers must use it only after
    // true. True also promises at least one part, which placeEntry relies on for parts.size() - 1
    // and parts.back().
    parts->clear();
    std::string part;
    const std::string text = name;
    // A leading separator has to be caught here, because the loop below drops empty parts and
    // would turn "/etc/x" into the relative path etc, x.
    if (text.empty() || text[0] == '/' || text[0] == '\\')
        return false;
    for (std::size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            // Refused wherever it stands, even where it would cancel out: "a/../b" is not reduced
            // to "b" but rejected.
            if (part == "..")
                return false;
            // Empty and "." parts add nothing to a path, so "a//./b" gives a, b, and "dir/" gives
            // dir. A name such as "." leaves no parts and is refused at the end.
            if (!part.empty() && part != ".")
                parts->push_back(part);
            part.clear();
        } else {
            part += text[i];
        }
    }
    // "C:name" and "C:\name" mean a drive on the system that made the archive.
    if (!parts->empty() && parts->front().size() >= 2 && parts->front()[1] == ':')
        return false;
    return !parts->empty();
}

// Makes `folder` and the folders below it named by parts[0 .. count-1]. A part that exists must
// be a real folder, not a link: a link could lead out of the target folder.
bool makeFolders(const std::string& folder, const std::vector<std::string>& parts,
                 std::size_t count, std::string* path)
{
    *path = folder;
    // Works from the top down, since each folder must exist before the next can be made in it.
    // With a count of 0 nothing is made and `path` is just `folder`, which is itself not checked
    // for being a link.
    for (std::size_t i = 0; i < count; i++) {
        *path += "/" + parts[i];
        struct stat status;
        // lstat looks at the link itself; stat would follow it and report the folder it points to.
        // When lstat fails for whatever reason, mkdir is tried and its error is the one reported.
        if (lstat(path->c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                std::fprintf(stderr, "arc: %s is not a folder\n", printable(path->c_str()).c_str());
                return false;
            }
        } else if (mkdir(path->c_str(), 0777) != 0) {
            std::fprintf(stderr, "arc: cannot make %s: %s\n", printable(path->c_str()).c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Writes a new file whole through a temporary file beside it; an existing one is replaced only
// with `force` (a link in its place is replaced, never followed) and survives any failure.
bool writeNewFile(const std::string& path, const unsigned char* data, std::uint32_t size,
                  bool force)
{
    // A device, FIFO or folder in the way is never replaced, -f or not (-o - is the way to
    // standard output).
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        std::fprintf(stderr, "arc: %s exists and is not a regular file; not overwritten\n",
                     printable(path.c_str()).c_str());
        return false;
    }
    if (writeFileWhole(path, data, size, force))
        return true;
    if (errno == EEXIST)
        std::fprintf(stderr, "arc: %s exists; not overwritten (give -f to overwrite)\n",
                     printable(path.c_str()).c_str());
    else
        std::fprintf(stderr, "arc: cannot write %s: %s\n", printable(path.c_str()).c_str(),
                     std::strerror(errno));
    return false;
}

// Puts one decoded entry where the options say. False on failure (already reported).
bool placeEntry(const ExtractOptions& options, const FileHeader& header,
                const unsigned char* data, std::uint32_t size, std::FILE* messages)
{
    const std::string name = printable(header.name);
    if (options.output == "-") {
        // Flushed entry by entry, so that a failure names the entry it cut.
        if ((size > 0 && std::fwrite(data, 1, size, stdout) != size) || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "arc: %s: cannot write to standard output: %s\n", name.c_str(),
                         std::strerror(errno));
            // Said once, for the entry it cut; the rest is not written after it.
            std::clearerr(stdout);
            return false;
        }
        std::fprintf(messages, "%s -> standard output (%u bytes)\n", name.c_str(), size);
        return true;
    }
    std::string path;
    if (!options.output.empty()) {
        path = options.output;
    } else {
        std::vector<std::string> parts;
        if (!confinedParts(header.name, &parts)) {
            std::fprintf(stderr, "arc: %s: refused: the name leads out of the target folder or "
                         "names no file\n", name.c_str());
            return false;
        }
        const std::string folder = options.folder.empty() ? "." : options.folder;
        if (!makeFolders(folder, parts, parts.size() - 1, &path))
            return false;
        path += "/" + parts.back();
        if (options.folder.empty())
            path = path.substr(2);  // no "./" in front of names in the working folder
    }
    if (!writeNewFile(path, data, size, options.force))
        return false;
    std::fprintf(messages, "%s -> %s (%u bytes)\n", name.c_str(), printable(path.c_str()).c_str(),
                 size);
    return true;
}

int extractCommand(const char* archivePath, const ExtractOptions& options)
{
    // With the entries on standard output, the messages go to standard error.
    std::FILE* messages = options.output == "-" ? stderr : stdout;
    if (!options.folder.empty() && options.output.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.folder, error);
        if (error || !std::filesystem::is_directory(options.folder)) {
            std::fprintf(stderr, "arc: cannot make the folder %s: %s\n", options.folder.c_str(),
                         error ? error.message().c_str() : "a file of that name is in the way");
            return 1;
        }
    }

    if (!openOrReport(archivePath))
        return 1;
    std::vector<bool> found(options.names.size(), false);
    int extracted = 0;
    int failed = 0;
    Walk walk{archivePath, stderr};
    while (nextEntry(walk)) {
        const FileHeader header = reader.currentHeader;
        const std::string name = shownName(header);
        if (header.nameProblem != archiveOk) {
            // Nobody's request, and never extracted under a name cut short; when every entry is
            // asked for, it is one that failed.
            if (archiveIsSolid())
                processEntry(false, nullptr, nullptr);
            if (options.names.empty()) {
                std::fprintf(stderr, "arc: %s: %s: %s\n", archivePath, name.c_str(),
                             archiveStatusText(header.nameProblem));
                failed++;
            }
            continue;
        }
        // The first entry a name matches is the one the reader gives for it.
        bool wanted = options.names.empty();
        for (std::size_t i = 0; i < options.names.size(); i++) {
            if (!found[i] && namesMatch(options.names[i].c_str(), header.name)) {
                found[i] = true;
                wanted = true;
            }
        }
        if (!wanted || isFolderEntry(header)) {
            // Solid entries after it need it run through the decoder.
            const ArchiveStatus passed = processEntry(false, nullptr, nullptr);
            if (wanted && passed == archivePastEnd) {
                std::fprintf(stderr, "arc: %s: %s: %s\n", archivePath, name.c_str(),
                             archiveStatusText(passed));
                failed++;
            } else if (wanted && options.output.empty()) {
                std::vector<std::string> parts;
                std::string path;
                if (!confinedParts(header.name, &parts)) {
                    std::fprintf(stderr, "arc: %s: refused: the folder's name leads out of the "
                                 "target folder or names none\n", name.c_str());
                    failed++;
                } else if (makeFolders(options.folder.empty() ? "." : options.folder, parts,
                                       parts.size(), &path)) {
                    extracted++;
                } else {
                    failed++;
                }
            }
            continue;
        }
        if (isSplit(header)) {
            std::fprintf(stderr, "arc: %s: %s: entries split across volumes are not supported\n",
                         archivePath, name.c_str());
            failed++;
            continue;
        }
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        const ArchiveStatus status = processEntry(true, &data, &size);
        if (status != archiveOk) {
            std::fprintf(stderr, "arc: %s: %s: %s\n", archivePath, name.c_str(),
                         archiveStatusText(status));
            failed++;
        } else if (placeEntry(options, header, data, size, messages)) {
            extracted++;
        } else {
            failed++;
        }
        std::free(data);
    }
    closeArchive();
    for (std::size_t i = 0; i < options.names.size(); i++) {
        if (!found[i]) {
            std::fprintf(stderr, "arc: %s: %s: entry not found%s\n", archivePath,
                         printable(options.names[i].c_str()).c_str(),
                         walk.damaged > 0 ? " (it may have been in a damaged block)" : "");
            failed++;
        }
    }
    std::fprintf(messages, "%s extracted, %d failed%s\n", entriesText(extracted).c_str(), failed,
                 damageText(walk).c_str());
    const bool written = flushOutput(options.output == "-" ? "the entries" : "the report");
    return failed == 0 && walk.damaged == 0 && written ? 0 : 1;
}

// --- The command line ---------------------------------------------------------------------------
// Each command's options are a table; the usage text is made from the tables, so that what the
// help says and what the commands take cannot part.

// The one value -C and -o take must name something.
bool setPathOption(const char* name, const char* valueName, const char* value, std::string* target,
                   std::string* error)
{
    if (*value == '\0') {
        *error = missingValueText(name, valueName);
        return false;
    }
    *target = value;
    return true;
}

const OptionRow<ExtractOptions> extractRows[] = {
    {"-f", nullptr, OptionValue::none, nullptr,
     "overwrite files that exist (without it they are kept and reported)", nullptr,
     &ExtractOptions::force},
    {"-C", nullptr, OptionValue::required, "DIR", "extract into DIR",
     [](ExtractOptions* options, const char* value, std::string* error) {
         return setPathOption("-C", "DIR", value, &options->folder, error);
     }},
    {"-o", nullptr, OptionValue::required, "OUT",
     "write the one named entry to the file OUT; -o - writes the entries\n"
     "to standard output",
     [](ExtractOptions* options, const char* value, std::string* error) {
         return setPathOption("-o", "OUT", value, &options->output, error);
     }},
};

// A command's table: its operands collected in order, "--" before operands that begin with '-'.
template <typename Options, std::size_t count>
OptionTable<Options> commandTable(const OptionRow<Options> (&rows)[count],
                                  std::string (*unknownOption)(const std::string& name))
{
    OptionTable<Options> table = optionTable(rows);
    table.operand = [](Options* options, const char* text, std::string*) {
        options->operands.push_back(text);
        return true;
    };
    table.dashDashEnds = true;
    table.unknownOption = unknownOption;
    return table;
}

OptionTable<ExtractOptions> extractTable()
{
    return commandTable(extractRows,
                        [](const std::string& name) { return "unknown option " + name + " for x"; });
}

struct AddOptions : PackOptions {
    std::vector<std::string> operands;  // ARCHIVE FILE|NAME=FILE...
};

const OptionRow<AddOptions> addRows[] = {
    {"--solid", nullptr, OptionValue::none, nullptr, "compress all entries as one continuous stream",
     nullptr, &AddOptions::solid},
    {"--store", nullptr, OptionValue::none, nullptr, "store the entries without compression",
     nullptr, &AddOptions::store},
};

OptionTable<AddOptions> addTable()
{
    return commandTable(addRows, [](const std::string& name) { return "unknown option " + name; });
}

const char* const addOperands = "ARCHIVE FILE|NAME=FILE...";

// Where each command's help begins and its options' lines stand.
const std::size_t helpColumn = 21;
const OptionHelpLayout optionLayout = {7, helpColumn};

// "  arc x [-f] … ARCHIVE [NAME...]", what it does, and its options.
std::string commandHelp(const char* command, const std::string& synopsis, const char* operands,
                        const char* help, const std::string& options)
{
    return std::string("  arc ") + command + (synopsis.empty() ? "" : " " + synopsis) + " " +
           operands + "\n" + indentedLines(help, helpColumn) + options;
}

std::string usageText()
{
    return "usage: arc COMMAND [OPTIONS] ARCHIVE [NAME...]\n" +
           commandHelp("l", "", "ARCHIVE",
                       "list the entries (sizes, method, CRC-32, flags), then the totals", "") +
           commandHelp("t", "", "ARCHIVE",
                       "test every entry (decode it and check its CRC-32)\n"
                       "l, t and x check every header's CRC; a damaged block is reported and\n"
                       "passed over to the next entry found, and makes the exit status 1",
                       "") +
           commandHelp("x", optionSynopsis(extractTable()), "ARCHIVE [NAME...]",
                       "extract the named entries, or every entry when none is named, each\n"
                       "under its stored path in DIR (default: the working folder; made when\n"
                       "missing). Names match regardless of letter case, and \\ / _ are\n"
                       "interchangeable. Entry names that would lead out of DIR (.., an\n"
                       "absolute path) are refused.",
                       optionHelp(extractTable(), optionLayout)) +
           commandHelp("a", optionSynopsis(addTable()), addOperands,
                       "add files to ARCHIVE, each under its base name or under NAME; an\n"
                       "existing archive keeps its other entries, and an entry of the same\n"
                       "name is replaced (the archive is written anew with these options)",
                       optionHelp(addTable(), optionLayout)) +
           "  arc --help | --version\n"
           "Exit status: 0 success, 1 failure (the summary says what failed), 2 wrong usage.\n";
}

int addUsageError(const std::string& text)
{
    std::fprintf(stderr, "arc a: %s\nusage: arc a %s %s\nTry 'arc --help'.\n", text.c_str(),
                 optionSynopsis(addTable()).c_str(), addOperands);
    return 2;
}

// `help` asks for help only as the command; after it, the word is an archive, file or entry
// name like any other.
bool isHelpOption(const std::string& argument)
{
    // The bare word is left out on purpose: main accepts `help` only as the first argument, so
    // `arc l help` lists an archive called help.
    return argument == "--help" || argument == "-h";
}

}  // namespace

int main(int argc, char** argv)
{
    installSignalCleanup();
    if (argc < 2) {
        std::fputs(usageText().c_str(), stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--version") {
        printVersionLine(programName(argv[0], "arc"));
        return 0;
    }
    // Help for any command is the one text; the options are recognised anywhere before `--`.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (isHelpOption(argv[i]) || (i == 1 && command == "help")) {
            std::fputs(usageNaming(usageText(), "arc", programName(argv[0], "arc")).c_str(), stdout);
            return 0;
        }
    }
    std::string error;
    if (command == "a") {
        AddOptions options;
        if (!parseOptions(addTable(), argc, argv, 2, &options, &error))
            return addUsageError(error);
        if (options.operands.size() < 2)
            return addUsageError(options.operands.empty() ? "no ARCHIVE given" : "no FILE given");
        return arcAddCommand(options, options.operands[0],
                             {options.operands.begin() + 1, options.operands.end()});
    }
    if (command == "l" || command == "t") {
        if (argc != 3 || !isOperandArgument(argv[2]))
            return usageError("arc " + command + " takes one ARCHIVE");
        return command == "l" ? listCommand(argv[2]) : testCommand(argv[2]);
    }
    if (command == "x") {
        ExtractOptions options;
        if (!parseOptions(extractTable(), argc, argv, 2, &options, &error))
            return usageError(error);
        if (options.operands.empty())
            return usageError("arc x needs an ARCHIVE");
        options.names.assign(options.operands.begin() + 1, options.operands.end());
        if (!options.output.empty() && options.output != "-" && options.names.size() != 1)
            return usageError("-o OUT takes exactly one NAME (or give -o - for standard output)");
        if (!options.output.empty() && !options.folder.empty())
            return usageError("-o and -C do not go together");
        return extractCommand(options.operands[0].c_str(), options);
    }
    return usageError("unknown command '" + command + "'");
}
