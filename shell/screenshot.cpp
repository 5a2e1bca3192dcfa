// F2: the 640×480 picture as raw RGB rows, bottom row first, in "screen%02d.raw".
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"

namespace {
const int shotWidth = 640;
const int shotHeight = 480;
const std::size_t shotBytes = std::size_t(shotWidth) * shotHeight * 3;
}  // namespace

void saveScreenshot()
{
    // Zeroed: with no GL context current glReadPixels writes nothing, and the file must not
    // then carry whatever the memory held.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(shotBytes, 1));
    if (pixels == nullptr)
        return;
    glReadPixels(0, 0, shotWidth, shotHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels);

    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "screen%02d.raw", screenshotCounter);
    if (FILE* file = std::fopen(fileName, "wb")) {
        const bool written = std::fwrite(pixels, 1, shotBytes, file) == shotBytes;
        if (std::fclose(file) != 0 || !written) {
            // A half-written picture is worse than none.
            std::remove(fileName);
            std::fprintf(stderr, "show: could not write %s\n", fileName);
        }
    } else {
        std::fprintf(stderr, "show: could not create %s\n", fileName);
    }
    std::free(pixels);
}
