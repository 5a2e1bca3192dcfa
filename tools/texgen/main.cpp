// texgen OUTDIR: writes the twenty raw images of the show into OUTDIR as NAME.raw.
// texgen --png OUTDIR: the same, and a NAME.png preview beside each one.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "showversion.h"
#include "tools/texgen/texgen.h"

namespace {

struct ImageSpec {
    const char* name;  // the archive entry is NAME.raw
    int width;
    int height;
    int channels;      // 3 RGB, 1 grey
    Image (*make)();
};

// In the order the show loads them.
const ImageSpec images[] = {
    {"env02", 256, 256, 3, makeEnv02},     {"flare2", 128, 128, 3, makeFlare2},
    {"iao3", 256, 256, 3, makeIao3},       {"texture2", 256, 256, 3, makeTexture2},
    {"texture3", 256, 256, 3, makeTexture3}, {"texture4", 256, 256, 3, makeTexture4},
    {"texture5", 256, 256, 1, makeTexture5}, {"back", 512, 128, 1, makeBack},
    {"korviac", 512, 128, 1, makeKorviac}, {"gruvo", 512, 128, 1, makeGruvo},
    {"dravek", 512, 128, 1, makeDravek},   {"greets", 512, 512, 1, makeGreets},
    {"mirt", 256, 128, 1, makeMirt},       {"text01", 256, 128, 1, makeText01},
    {"text02", 256, 128, 1, makeText02},   {"text03", 256, 128, 1, makeText03},
    {"code", 256, 64, 1, makeCode},        {"tsavel", 256, 64, 1, makeTsavel},
    {"music", 256, 64, 1, makeMusic},      {"hundo", 256, 64, 1, makeHundo},
};

// False with errno set when the file cannot be written whole; a part-written file is removed.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(f) == 0;
    if (written && closed)
        return true;
    const int error = written ? errno : writeError;
    std::remove(path.c_str());
    errno = error;
    return false;
}

int usage(std::FILE* out)
{
    std::fprintf(out, "usage: texgen [--png] OUTDIR\n"
                      "  writes the show's twenty images as OUTDIR/NAME.raw (and a NAME.png\n"
                      "  preview of each with --png), making OUTDIR when missing\n"
                      "       texgen --version | --help\n"
                      "Exit status: 0 success, 1 failure, 2 wrong usage.\n");
    return out == stdout ? 0 : 2;
}

}  // namespace

std::vector<std::uint8_t> toBytes(const Image& image)
{
    std::vector<std::uint8_t> bytes(image.values.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(std::lround(clamp01(image.values[i]) * 255.0f));
    return bytes;
}

int main(int argc, char** argv)
{
    bool previews = false;
    const char* outDir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return usage(stdout);
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("texgen %s\n", showVersion);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0) {
            previews = true;
        } else if (!outDir && argv[i][0] != '-' && argv[i][0] != '\0') {
            outDir = argv[i];
        } else {
            if (argv[i][0] == '-')
                std::fprintf(stderr, "texgen: unknown option %s\n", argv[i]);
            else
                std::fprintf(stderr, "texgen: give one OUTDIR\n");
            return usage(stderr);
        }
    }
    if (!outDir)
        return usage(stderr);
    std::error_code madeError;
    std::filesystem::create_directories(outDir, madeError);
    if (madeError) {
        std::fprintf(stderr, "texgen: cannot make %s: %s\n", outDir, madeError.message().c_str());
        return 1;
    }

    for (const ImageSpec& spec : images) {
        const Image image = spec.make();
        if (image.width != spec.width || image.height != spec.height ||
            image.channels != spec.channels) {
            std::fprintf(stderr, "texgen: %s came out %dx%dx%d\n", spec.name, image.width,
                         image.height, image.channels);
            return 1;
        }
        const std::vector<std::uint8_t> bytes = toBytes(image);
        const std::string base = std::string(outDir) + "/" + spec.name;
        if (!writeFile(base + ".raw", bytes)) {
            std::fprintf(stderr, "texgen: cannot write %s.raw: %s\n", base.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (previews) {
            if (!writePng(base + ".png", bytes, spec.width, spec.height, spec.channels)) {
                std::fprintf(stderr, "texgen: cannot write %s.png: %s\n", base.c_str(),
                         std::strerror(errno));
                return 1;
            }
            double sum = 0.0;
            std::size_t lit = 0;
            for (std::uint8_t b : bytes) {
                sum += b;
                lit += b > 32;
            }
            std::printf("%-9s mean %5.1f  max %3d  lit %4.1f%%\n", spec.name, sum / bytes.size(),
                        int(*std::max_element(bytes.begin(), bytes.end())),
                        100.0 * double(lit) / double(bytes.size()));
        }
    }
    return 0;
}
