// F2: the 640×480 picture as raw RGB rows, bottom row first, in "screen%02d.raw". A file that
// is already there is never overwritten: the picture takes the next number that is free, so
// the pictures of an earlier run stay.
#include <GL/gl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/shell.h"

namespace {
const int shotWidth = 640;
const int shotHeight = 480;
const std::size_t shotBytes = std::size_t(shotWidth) * shotHeight * 3;
// Numbers tried past the counter before giving up on a folder full of pictures.
const int maxNumbersTried = 100000;

std::string shotPath(const char* fileName)
{
    return screenshotFolder.empty() ? fileName : screenshotFolder + "/" + fileName;
}

const char* shotFolderText()
{
    return screenshotFolder.empty() ? "the working folder" : screenshotFolder.c_str();
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}
}  // namespace

void saveScreenshot()
{
    // Zeroed: with no GL context current glReadPixels writes nothing, and the file must not
    // then carry whatever the memory held.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(shotBytes, 1));
    if (pixels == nullptr)
        return;
    glReadPixels(0, 0, shotWidth, shotHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels);

    // O_EXCL: the file is made by this call or not at all, so a picture already there stays.
    char fileName[32];
    int fd = -1;
    for (int tried = 0; tried < maxNumbersTried; ++tried) {
        std::snprintf(fileName, sizeof fileName, "screen%02d.raw", screenshotCounter);
        fd = open(shotPath(fileName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
        screenshotCounter += 1;
    }
    const std::string path = shotPath(fileName);
    if (fd < 0) {
        std::fprintf(stderr, "show: could not create %s in %s: %s\n", fileName, shotFolderText(),
                     std::strerror(errno));
    } else {
        bool written = writeAll(fd, pixels, shotBytes);
        int error = errno;
        if (close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (written) {
            std::printf("show: saved %s\n", path.c_str());
            std::fflush(stdout);
        } else {
            // A half-written picture is worse than none.
            unlink(path.c_str());
            std::fprintf(stderr, "show: could not write %s in %s: %s\n", fileName,
                         shotFolderText(), std::strerror(error));
        }
    }
    std::free(pixels);
}
