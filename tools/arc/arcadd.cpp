// `arc a [--solid] [--store] ARCHIVE FILE...`: packs files into a new archive. Each FILE is
// stored under its base name, or under NAME when given as NAME=FILE. The archive is written to
// a temporary file beside it and renamed into place only when complete, so a failed run never
// leaves a half-written archive behind.
#include "tools/arc/arcadd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/rarpacker/rarpacker.h"

namespace {

void printUsage()
{
    std::fprintf(stderr,
                 "usage: arc a [--solid] [--store] ARCHIVE FILE...\n"
                 "  FILE is stored under its base name; NAME=FILE stores it as NAME\n"
                 "  --solid  compress all entries as one continuous stream\n"
                 "  --store  store the entries without compression\n");
}

std::string baseName(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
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

// Writes `bytes` to `path` through a temporary file in the same directory and a rename.
bool writeArchiveFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::string tempPath = path + ".XXXXXX";
    std::vector<char> tempName(tempPath.begin(), tempPath.end());
    tempName.push_back('\0');
    int fd = mkstemp(tempName.data());
    if (fd < 0) {
        std::fprintf(stderr, "arc a: cannot create a file beside %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    // mkstemp makes the file private; give the archive the usual permissions instead.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<std::size_t>(n);
    }
    // On disk before the rename, so that the name never points at a partly written file.
    if (ok && fsync(fd) != 0)
        ok = false;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && std::rename(tempName.data(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        std::fprintf(stderr, "arc a: cannot write %s: %s\n", path.c_str(),
                     std::strerror(savedErrno));
        std::remove(tempName.data());
    }
    return ok;
}

}  // namespace

int arcAddCommand(int argc, char** argv)
{
    PackOptions options;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; arg++) {
        if (std::strcmp(argv[arg], "--solid") == 0) {
            options.solid = true;
        } else if (std::strcmp(argv[arg], "--store") == 0) {
            options.store = true;
        } else if (std::strcmp(argv[arg], "--") == 0) {
            arg++;
            break;
        } else {
            std::fprintf(stderr, "arc a: unknown option %s\n", argv[arg]);
            printUsage();
            return 2;
        }
    }
    if (argc - arg < 2) {
        printUsage();
        return 2;
    }
    std::string archivePath = argv[arg++];

    std::vector<PackEntry> entries;
    std::vector<std::string> keys;
    for (; arg < argc; arg++) {
        std::string member = argv[arg];
        std::string path = member;
        std::string name;
        std::size_t equals = member.find('=');
        if (equals != std::string::npos && equals > 0) {
            name = member.substr(0, equals);
            path = member.substr(equals + 1);
        } else {
            name = baseName(path);
        }
        if (name.empty() || name.size() > 259) {
            std::fprintf(stderr, "arc a: entry name for %s must be 1 to 259 bytes\n",
                         path.c_str());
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
        if (!readWholeFile(path, &entry.data)) {
            std::fprintf(stderr, "arc a: cannot read %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 1;
        }
        keys.push_back(key);
        entries.push_back(std::move(entry));
    }

    std::vector<unsigned char> archive;
    try {
        archive = packArchive(entries, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "arc a: %s\n", error.what());
        return 1;
    }
    if (!writeArchiveFile(archivePath, archive))
        return 1;
    return 0;
}
