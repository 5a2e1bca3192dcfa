// F2: the 640×480 picture as raw RGB rows, bottom row first, in "screen%02d.raw". A file that
// is already there is never overwritten: the picture takes the next number that is free, so
// the pictures of an earlier run stay.
#include <GL/gl.h>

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

}  // namespace

void saveScreenshot()
{
    // Zeroed: with no GL context current glReadPixels writes nothing, and the file must not
    // then carry whatever the memory held.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(shotBytes, 1));
    if (pixels == nullptr)
        return;
    glReadPixels(0, 0, shotWidth, shotHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels);

    // The file is made by this call or not at all, so a picture already there stays.
    char fileName[32];
    std::FILE* file = nullptr;
    for (int tried = 0; tried < maxNumbersTried; ++tried) {
        std::snprintf(fileName, sizeof fileName, "screen%02d.raw", screenshotCounter);
        file = createNewFile(shotPath(fileName).c_str());
        if (file != nullptr || errno != EEXIST)
            break;
        screenshotCounter += 1;
    }
    const std::string path = shotPath(fileName);
    if (file == nullptr) {
        std::fprintf(stderr, "show: could not create %s in %s: %s\n", fileName, shotFolderText(),
                     std::strerror(errno));
    } else {
        errno = 0;
        bool written = std::fwrite(pixels, 1, shotBytes, file) == shotBytes;
        int error = errno;
        if (std::fclose(file) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written && error == 0)
            error = EIO;
        if (written) {
            std::printf("show: saved %s\n", path.c_str());
            std::fflush(stdout);
        } else {
            // A half-written picture is worse than none.
            std::remove(path.c_str());
            std::fprintf(stderr, "show: could not write %s in %s: %s\n", fileName,
                         shotFolderText(), std::strerror(error));
        }
    }
    std::free(pixels);
}
