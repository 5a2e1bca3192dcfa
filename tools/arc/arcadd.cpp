// `arc a [--solid] [--store] ARCHIVE FILE...`: adds files to an archive. Each FILE is stored
// under its base name, or under NAME when given as NAME=FILE. An archive that exists keeps its
// other entries, in their order; an entry of the same name (as the reader looks names up) is
// replaced in its place, and new ones follow. An archive that cannot be read whole is left alone:
// no entry is ever dropped silently. The archive is written to a temporary file beside it and
// renamed into place only when complete, so a failed run never leaves a half-written archive.
#include "tools/arc/arcadd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "tools/arc/arcfiles.h"
#include "tools/rarpacker/rarpacker.h"

namespace {

// `arc a` holds every entry of the archive it writes, old and new, in memory at once (and the
// packed archive beside them): their sizes together are kept within one entry's limit, so that
// an archive of many large entries is refused before it is read rather than read without bound.
constexpr std::uint64_t heldEntriesLimit = archive::maxEntrySize;

std::string heldLimitText()
{
    return "the entries of the archive come to more than the " +
           std::to_string(heldEntriesLimit >> 20) + " MiB arc a holds in memory at once";
}

// Reads every entry of an existing archive into `entries`, counting their sizes into `held`.
// False (reported) when any entry cannot be read back, adding to it would lose that entry, or
// when they do not fit beside the new ones.
bool readExistingEntries(const std::string& path, std::vector<PackEntry>* entries,
                         std::uint64_t* held)
{
    using namespace archive;
    reader.checkHeaders = true;
    const ArchiveStatus opened = openArchive(path.c_str());
    if (opened != archiveOk) {
        std::fprintf(stderr, "arc a: %s exists but cannot be read as an archive (%s); it is left "
                     "as it is\n", path.c_str(), archiveStatusText(opened));
        return false;
    }
    bool ok = (reader.mainHeader.headerFlags & mainVolumeFlag) == 0;
    if (!ok)
        std::fprintf(stderr, "arc a: %s is one volume of several; it is left as it is\n",
                     path.c_str());
    if (ok && reader.mainStatus != archiveOk) {
        std::fprintf(stderr, "arc a: %s: main header: %s; the archive is left as it is\n",
                     path.c_str(), archiveStatusText(reader.mainStatus));
        ok = false;
    }
    // The sizes the headers give, all of them before any entry is decoded.
    std::uint64_t sizes = *held;
    while (ok && nextFileHeader() == walkFileHeader)
        sizes += reader.currentHeader.unpackedSize;
    closeArchive();
    if (ok && sizes > heldEntriesLimit) {
        std::fprintf(stderr, "arc a: %s: %s; the archive is left as it is\n", path.c_str(),
                     heldLimitText().c_str());
        ok = false;
    }
    *held = sizes;
    if (ok && openArchive(path.c_str()) != archiveOk)
        ok = false;
    WalkResult result = walkEnd;
    while (ok && (result = nextFileHeader()) == walkFileHeader) {
        PackEntry entry;
        entry.name = reader.currentHeader.name;
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        const FileHeader& header = reader.currentHeader;
        const ArchiveStatus status =
            (header.headerFlags & (fileSplitBeforeFlag | fileSplitAfterFlag)) != 0
                ? archiveNotFound
            : header.nameProblem != archiveOk ? header.nameProblem
                                               : processEntry(true, &data, &size);
        if (status != archiveOk) {
            std::fprintf(stderr, "arc a: %s: entry %s cannot be read back (%s); the archive is "
                         "left as it is\n", path.c_str(), entry.name.c_str(),
                         status == archiveNotFound ? "split across volumes"
                                                   : archiveStatusText(status));
            ok = false;
        } else {
            entry.data.assign(data, data + size);
            entries->push_back(std::move(entry));
        }
        std::free(data);
    }
    if (ok && result != walkEnd) {
        std::fprintf(stderr, "arc a: %s is damaged after its entry %zu (%s at offset %lld); it is "
                     "left as it is\n", path.c_str(), entries->size(),
                     result == walkSubBlock ? "a sub block" : archiveStatusText(reader.walkStatus),
                     static_cast<long long>(result == walkSubBlock ? reader.walkPos : reader.walkStopPos));
        ok = false;
    }
    closeArchive();
    return ok;
}

std::string baseName(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The key under which a reader finds an entry: case and the separators \ / _ do not count.
std::string lookupKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key) {
        if (c == '\\' || c == '/')
            c = '_';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

}  // namespace

int arcAddCommand(const PackOptions& options, const std::string& archivePath,
                  const std::vector<std::string>& files)
{
    std::vector<PackEntry> entries;
    std::vector<std::string> keys;
    std::uint64_t held = 0;  // bytes of entries read so far
    for (const std::string& member : files) {
        std::string path = member;
        std::string name;
        std::size_t equals = member.find('=');
        if (equals != std::string::npos && equals > 0) {
            name = member.substr(0, equals);
            path = member.substr(equals + 1);
        } else {
            name = baseName(path);
        }
        if (name.empty() || name.size() > std::size_t(archive::maxNameBytes)) {
            std::fprintf(stderr, "arc a: entry name for %s must be 1 to 259 bytes (it has %zu); "
                         "refused, not cut\n", path.c_str(), name.size());
            return 1;
        }
        std::string key = lookupKey(name);
        for (const std::string& earlier : keys) {
            if (earlier == key) {
                std::fprintf(stderr,
                             "arc a: entry name %s clashes with an earlier entry (names are "
                             "looked up without case, and \\ / _ count as the same)\n",
                             name.c_str());
                return 1;
            }
        }
        PackEntry entry;
        entry.name = name;
        // Refused at open when it could not be read back: a reader takes no larger entry.
        std::string problem = readFileBounded(path, archive::maxEntrySize, &entry.data);
        if (problem.empty() && held + entry.data.size() > heldEntriesLimit)
            problem = heldLimitText();
        if (!problem.empty()) {
            std::fprintf(stderr, "arc a: cannot read %s: %s\n", path.c_str(), problem.c_str());
            return 1;
        }
        held += entry.data.size();
        keys.push_back(key);
        entries.push_back(std::move(entry));
    }

    // The entries already there, with the new ones in place of those of the same name.
    std::vector<PackEntry> merged;
    int replaced = 0;
    struct stat status;
    if (stat(archivePath.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "arc a: %s is not a file\n", archivePath.c_str());
            return 1;
        }
        if (!readExistingEntries(archivePath, &merged, &held))
            return 1;
    }
    const std::size_t kept = merged.size();
    for (PackEntry& entry : entries) {
        bool placed = false;
        for (std::size_t i = 0; i < kept && !placed; i++) {
            if (lookupKey(merged[i].name) == lookupKey(entry.name)) {
                merged[i] = std::move(entry);
                replaced++;
                placed = true;
            }
        }
        if (!placed)
            merged.push_back(std::move(entry));
    }
    const std::size_t added = merged.size() - kept;

    const std::filesystem::path folder = std::filesystem::path(archivePath).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "arc a: cannot make %s: %s\n", folder.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    // The temporary file is there while the archive is packed, for a signal to remove.
    struct Abandon {
        ~Abandon() { abandonFile(); }
    } abandonOnReturn;
    if (!beginFile(archivePath)) {
        std::fprintf(stderr, "arc a: cannot create a file beside %s: %s\n", archivePath.c_str(),
                     std::strerror(errno));
        return 1;
    }

    std::vector<unsigned char> archive;
    try {
        archive = packArchive(merged, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "arc a: %s\n", error.what());
        return 1;
    }
    if (!finishFile(archivePath, archive.data(), archive.size(), true)) {
        std::fprintf(stderr, "arc a: cannot write %s: %s\n", archivePath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("%s: %zu entr%s (%zu added, %d replaced, %zu kept)\n", archivePath.c_str(),
                merged.size(), merged.size() == 1 ? "y" : "ies", added, replaced,
                kept - std::size_t(replaced));
    return 0;
}
