// musicgen: writes the show's music, anoth2.xm, from the composition in
// tools/musicwriter/musiccomposition.cpp and the instruments synthesised here. The output is the
// same bytes on every run. The file is written beside its final name and renamed into place,
// so a failed run never leaves a truncated module behind.
#include "tools/musicwriter/musiccomposition.h"
#include "tools/musicwriter/xmwriter.h"
#include "tools/musicgen/instruments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void printUsage(std::FILE* stream)
{
    std::fprintf(stream,
                 "usage: musicgen OUT.xm\n"
                 "Writes the show's music, an Extended Module, to OUT.xm.\n");
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "musicgen: cannot create %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "musicgen: cannot write %s: %s\n", temporary.c_str(),
                     std::strerror(written ? errno : writeError));
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "musicgen: cannot rename %s to %s: %s\n", temporary.c_str(), path.c_str(),
                     std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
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
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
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
