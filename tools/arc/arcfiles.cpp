// Temporary outputs renamed into place, their removal on a signal, and bounded regular inputs
// (arcfiles.h).
#include "tools/arc/arcfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The temporary file being written, for the signal handler: set only while temporaryActive is 0.
char temporaryPath[4096];
volatile std::sig_atomic_t temporaryActive = 0;

void endBySignal(int signalNumber)
{
    if (temporaryActive)
        unlink(temporaryPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        count -= std::size_t(n);
    }
    return true;
}

// Puts the complete temporary file at `path`.
bool commit(const char* temporary, const std::string& path, bool replace)
{
    if (replace)
        return std::rename(temporary, path.c_str()) == 0;
    // A hard link takes the name only when nobody has it; where the file system has no links,
    // the name is checked first.
    if (link(temporary, path.c_str()) == 0) {
        unlink(temporary);
        return true;
    }
    if (errno == EEXIST)
        return false;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(temporary, path.c_str()) == 0;
}

}  // namespace

void installSignalCleanup()
{
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction action;
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = endBySignal;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

namespace {

int pendingFd = -1;  // the temporary file begun, or -1

}  // namespace

bool beginFile(const std::string& path)
{
    abandonFile();
    const std::string pattern = folderOf(path) + "/.arc.XXXXXX";
    if (pattern.size() >= sizeof temporaryPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    // No signal may find the path half copied.
    std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);
    pendingFd = mkstemp(temporaryPath);
    if (pendingFd < 0)
        return false;
    temporaryActive = 1;
    // mkstemp makes the file private; give it the usual permissions instead.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(pendingFd, 0666 & ~mask) != 0) {
        const int error = errno;
        abandonFile();
        errno = error;
        return false;
    }
    return true;
}

void abandonFile()
{
    if (pendingFd < 0)
        return;
    close(pendingFd);
    pendingFd = -1;
    unlink(temporaryPath);
    temporaryActive = 0;
}

bool finishFile(const std::string& path, const unsigned char* data, std::size_t size, bool replace)
{
    if (pendingFd < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = writeAll(pendingFd, data, size);
    // On disk before the rename, so that the name never points at a partly written file.
    ok = ok && fsync(pendingFd) == 0;
    int error = errno;
    if (close(pendingFd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    pendingFd = -1;
    if (ok && !commit(temporaryPath, path, replace)) {
        ok = false;
        error = errno;
    }
    if (!ok)
        unlink(temporaryPath);
    temporaryActive = 0;
    errno = error;
    return ok;
}

bool writeFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                    bool replace)
{
    return beginFile(path) && finishFile(path, data, size, replace);
}

std::string readFileBounded(const std::string& path, std::uint64_t limit,
                            std::vector<unsigned char>* bytes)
{
    bytes->clear();
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat status;
    std::string problem;
    if (fstat(fd, &status) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode)    ? "not a regular file (a folder)"
                  : S_ISFIFO(status.st_mode) ? "not a regular file (a FIFO)"
                  : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)
                      ? "not a regular file (a device)"
                      : "not a regular file";
    } else if (std::uint64_t(status.st_size) > limit) {
        problem = "larger than the " + std::to_string(limit >> 20) + " MiB an entry may hold";
    }
    if (!problem.empty()) {
        close(fd);
        return problem;
    }
    bytes->reserve(std::size_t(status.st_size));
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::strerror(errno);
            break;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (bytes->size() + std::size_t(got) > limit) {
            problem = "larger than the " + std::to_string(limit >> 20) + " MiB an entry may hold";
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    close(fd);
    if (!problem.empty())
        bytes->clear();
    return problem;
}
