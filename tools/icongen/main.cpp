// icongen OUT.ico: writes the show's icon (32×32 and 16×16, 16 colours) as a Windows icon file
// for the Windows build's resources.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/icowriter/icowriter.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: icongen OUT.ico\n"
                     "         writes the show's icon, 32x32 and 16x16 in 16 colours\n");
        return argc == 2 ? 0 : 2;
    }
    const std::vector<unsigned char> bytes = encodeIcon16(showIconPictures(), showIconPalette());
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "icongen: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "icongen: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
