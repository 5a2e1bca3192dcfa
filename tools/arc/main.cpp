// arc: lists, tests and extracts the entries of the show's archives (RAR 1.5–2.0 container,
// stored and RAR 2.0-compressed entries) with the show's own reader, and creates archives
// through the packer (arcadd.cpp).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/archive_internal.h"
#include "assets/assets.h"
#include "tools/arc/arcadd.h"

using namespace archive;

namespace {

const char* usageText =
    "usage: arc COMMAND ARGUMENTS\n"
    "  arc l ARCHIVE             list the entries (sizes, method, CRC-32, flags)\n"
    "  arc t ARCHIVE             test every entry (decode and check its CRC-32)\n"
    "  arc x ARCHIVE NAME [OUT]  extract entry NAME into OUT (default: the entry's base name\n"
    "                            in the current directory); names match regardless of letter\n"
    "                            case, and \\ / _ are interchangeable\n"
    "  arc a ...                 create an archive (arc a --help)\n"
    "  arc --help                this text\n"
    "Exit status: 0 when everything succeeded, 1 otherwise.\n";

std::string methodName(const FileHeader& header)
{
    if (header.method == storedMethod)
        return "stored";
    if (header.method >= 0x31 && header.method <= 0x35)
        return "m" + std::to_string(header.method - 0x30);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", header.method);
    return text;
}

std::string flagText(const FileHeader& header)
{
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
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

bool isSplit(const FileHeader& header)
{
    return (header.headerFlags & (fileSplitBeforeFlag | fileSplitAfterFlag)) != 0;
}

// Says why the walk stopped, when that was not the end of the file. False for a failure.
bool reportWalkEnd(const char* path, WalkResult result)
{
    if (result == walkSubBlock) {
        std::fprintf(stderr, "arc: %s: the walk stops at a sub block; entries after it cannot be "
                     "read\n", path);
        return false;
    }
    if (result == walkBadBlock) {
        std::fprintf(stderr, "arc: %s: damaged or cut-short block header; the walk ends there\n",
                     path);
        return false;
    }
    return true;
}

bool openOrReport(const char* path)
{
    ArchiveStatus status = openArchive(path);
    if (status != archiveOk) {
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

int listCommand(const char* path)
{
    if (!openOrReport(path))
        return 1;
    std::printf("Archive: %s%s\n", path, archiveIsSolid() ? " (solid)" : "");
    std::printf("%10s %10s  %-6s %3s  %-8s  %-5s %s\n", "Packed", "Unpacked", "Method", "Ver",
                "CRC-32", "Flags", "Name");
    int count = 0;
    bool splitMet = false;
    WalkResult result;
    while ((result = nextFileHeader()) == walkFileHeader) {
        const FileHeader& header = reader.currentHeader;
        std::printf("%10u %10u  %-6s %3u  %08x  %-5s %s\n", header.packedSize,
                    header.unpackedSize, methodName(header).c_str(), header.unpackVersion,
                    header.fileCrc, flagText(header).c_str(), printable(header.name).c_str());
        splitMet = splitMet || isSplit(header);
        count++;
    }
    std::printf("%d entr%s\n", count, count == 1 ? "y" : "ies");
    bool ok = reportWalkEnd(path, result);
    if (splitMet) {
        std::fprintf(stderr, "arc: %s: entries split across volumes (v) are not supported\n", path);
        ok = false;
    }
    closeArchive();
    return ok ? 0 : 1;
}

int testCommand(const char* path)
{
    if (!openOrReport(path))
        return 1;
    int tested = 0;
    int failed = 0;
    WalkResult result;
    while ((result = nextFileHeader()) == walkFileHeader) {
        tested++;
        if (isSplit(reader.currentHeader)) {
            std::printf("FAILED  %s: split across volumes: not supported\n",
                        printable(reader.currentHeader.name).c_str());
            failed++;
            continue;
        }
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        ArchiveStatus status = processEntry(true, &data, &size);
        std::free(data);
        if (status == archiveOk) {
            std::printf("ok      %s\n", printable(reader.currentHeader.name).c_str());
        } else {
            std::printf("FAILED  %s: %s\n", printable(reader.currentHeader.name).c_str(),
                        archiveStatusText(status));
            failed++;
        }
    }
    bool walkOk = reportWalkEnd(path, result);
    closeArchive();
    std::printf("%d entr%s tested, %d failed\n", tested, tested == 1 ? "y" : "ies", failed);
    return failed == 0 && walkOk ? 0 : 1;
}

// The part of an entry name after its last slash or backslash, when that is a plain file name.
std::string safeBaseName(const char* name)
{
    const char* base = name;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    std::string result = base;
    if (result.empty() || result == "." || result == "..")
        return "";
    return result;
}

int extractCommand(const char* path, const char* name, const char* outArgument)
{
    // Find the entry the reader will pick, for its stored name and flags.
    if (!openOrReport(path))
        return 1;
    bool found = false;
    WalkResult result;
    while ((result = nextFileHeader()) == walkFileHeader)
        if (namesMatch(name, reader.currentHeader.name)) {
            found = true;
            break;
        }
    FileHeader header = reader.currentHeader;
    closeArchive();
    if (!found) {
        reportWalkEnd(path, result);
        std::fprintf(stderr, "arc: %s: %s: entry not found\n", path, name);
        return 1;
    }
    if (isSplit(header)) {
        std::fprintf(stderr, "arc: %s: %s: entries split across volumes are not supported\n",
                     path, printable(header.name).c_str());
        return 1;
    }

    std::string out;
    if (outArgument != nullptr) {
        out = outArgument;
    } else {
        out = safeBaseName(header.name);
        if (out.empty()) {
            std::fprintf(stderr, "arc: entry name '%s' gives no file name; give OUT\n",
                         printable(header.name).c_str());
            return 1;
        }
    }

    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (!readArchiveEntry(&data, &size, name, path, "")) {
        std::fprintf(stderr, "arc: %s: %s: %s\n", path, name, archiveStatusText(reader.status));
        return 1;
    }
    std::FILE* file = std::fopen(out.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
    if (file != nullptr && std::fclose(file) != 0)
        written = false;
    std::free(data);
    if (!written) {
        std::fprintf(stderr, "arc: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("%s -> %s (%u bytes)\n", printable(header.name).c_str(), printable(out.c_str()).c_str(),
                size);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(usageText, stderr);
        return 1;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (command == "a")
        return arcAddCommand(argc - 1, argv + 1);
    if (command == "l" && argc == 3)
        return listCommand(argv[2]);
    if (command == "t" && argc == 3)
        return testCommand(argv[2]);
    if (command == "x" && (argc == 4 || argc == 5))
        return extractCommand(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "arc: unknown command or wrong arguments: %s\n", command.c_str());
    std::fputs(usageText, stderr);
    return 1;
}
