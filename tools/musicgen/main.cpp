// musicgen: writes the show's music, anoth2.xm, from the composition in
// tools/musicwriter/musiccomposition.cpp and the instruments synthesised here. The output is the
// same bytes on every run. The file is written beside its final name and renamed into place,
// so a failed run never leaves a truncated module behind.
#include "shell/programname.h"
#include "tools/musicwriter/musiccomposition.h"
#include "tools/musicwriter/xmwriter.h"
#include "tools/musicgen/instruments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void printUsage(std::FILE* stream)
{
    std::fprintf(stream,
                 "usage: musicgen OUT.xm\n"
                 "Writes the show's music, an Extended Module, to OUT.xm (its folder is made\n"
                 "when missing).\n"
                 "       musicgen --version | --help\n"
                 "Exit status: 0 success, 1 failure, 2 wrong usage.\n");
}

bool fail(const std::string& path, const char* what, int error)
{
    std::fprintf(stderr, "musicgen: cannot %s %s: %s\n", what, path.c_str(), std::strerror(error));
    return false;
}

// The module goes to a hidden temporary file in the same folder, then is renamed into place.
bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::filesystem::path target(path);
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "musicgen: %s is a folder; give the module's file name\n",
                     path.c_str());
        return false;
    }
    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "musicgen: cannot make %s: %s\n", folder.c_str(),
                         error.message().c_str());
            return false;
        }
    }
    std::string temporary =
        (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return fail(path, "write", errno);
    // mkstemp makes the file private; the module gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    int error = errno;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            error = n < 0 ? errno : ENOSPC;
        } else {
            done += std::size_t(n);
        }
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return fail(path, "write", error);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        printVersionLine("musicgen");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        if (argc == 2 && argv[1][0] == '-')
            std::fprintf(stderr, "musicgen: unknown option %s\n", argv[1]);
        printUsage(stderr);
        return 2;
    }

    XmModule module = composeShowMusic();
    module.instruments = synthesiseShowInstruments();
    const std::vector<unsigned char> bytes = writeXm(module);
    if (bytes.empty()) {
        std::fprintf(stderr, "musicgen: the module does not fit the Extended Module format\n");
        return 1;
    }
    return writeFile(argv[1], bytes) ? 0 : 1;
}
