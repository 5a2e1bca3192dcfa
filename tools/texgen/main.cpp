// texgen OUTDIR: writes the twenty raw images of the show into OUTDIR as NAME.raw.
// texgen --png OUTDIR: the same, and a NAME.png preview beside each one.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "assets/texturetable.h"
#include "shell/programname.h"
#include "tools/texgen/texgen.h"

namespace {

// The maker of each image of the texture table, by the table's entry name.
struct ImageMaker {
    // Matched in full against the table row's entry name, so it keeps the ".raw" ending and its
    // exact case.
    const char* entryName;
    Image (*make)();
};

// Order is free here, because rows find their maker by name. A table row with no entry here stops
// the run in main, while an entry no row names is simply not made.
const ImageMaker makers[] = {
    {"env02.raw", makeEnv02},       {"flare2.raw", makeFlare2},     {"iao3.raw", makeIao3},
    {"texture2.raw", makeTexture2}, {"texture3.raw", makeTexture3}, {"texture4.raw", makeTexture4},
    {"texture5.raw", makeTexture5}, {"back.raw", makeBack},         {"korviac.raw", makeKorviac},
    {"gruvo.raw", makeGruvo},       {"dravek.raw", makeDravek},     {"greets.raw", makeGreets},
    {"mirt.raw", makeMirt},         {"text01.raw", makeText01},     {"text02.raw", makeText02},
    {"text03.raw", makeText03},     {"code.raw", makeCode},         {"tsavel.raw", makeTsavel},
    {"music.raw", makeMusic},       {"hundo.raw", makeHundo},
};

// Returns a pointer into the static array, which stays valid for the whole run, or null when no
// name matches; main tests for that before calling make.
const ImageMaker* makerOf(const TextureRow& row)
{
    for (const ImageMaker& maker : makers)
        if (std::strcmp(maker.entryName, row.entryName) == 0)
            return &maker;
    return nullptr;
}

// False with errno set when the file cannot be written whole; a part-written file is removed.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved at once, since the fclose below can overwrite errno and hide why the write fell short.
    const int writeError = errno;
    // Closed even after a short write, so the handle is released. Buffered bytes may reach the
    // disk only here, so a full disk can first show up as a failed close.
    const bool closed = std::fclose(f) == 0;
    if (written && closed)
        return true;
    // With a complete write the failure came from fclose, so errno is current; otherwise the saved
    // value is the cause.
    const int error = written ? errno : writeError;
    std::remove(path.c_str());
    // Restored after remove, which may change errno; main prints it through strerror.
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
    // The result is the exit status: help asked for goes to stdout and gives 0, wrong usage goes
    // to stderr and gives 2.
    return out == stdout ? 0 : 2;
}

}  // namespace

std::vector<std::uint8_t> toBytes(const Image& image)
{
    std::vector<std::uint8_t> bytes(image.values.size());
    // Rounds to nearest instead of truncating: 0.5 gives 127.5 and becomes 128. The clamp comes
    // first because a product outside 0 to 255 would wrap in the byte.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(std::lround(clamp01(image.values[i]) * 255.0f));
    return bytes;
}

int main(int argc, char** argv)
{
    bool previews = false;
    const char* outDir = nullptr;
    // A separate first pass lets help and version win wherever they stand, even after an argument
    // the second pass would reject.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return usage(stdout);
        if (std::strcmp(argv[i], "--version") == 0) {
            printVersionLine("texgen");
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
    // With an error code passed in, a failure is reported below instead of thrown, and a directory
    // that already exists is no error.
    std::error_code madeError;
    std::filesystem::create_directories(outDir, madeError);
    if (madeError) {
        std::fprintf(stderr, "texgen: cannot make %s: %s\n", outDir, madeError.message().c_str());
        return 1;
    }

    // The first failure ends the run, leaving the images already written in place. Cutting four
    // characters turns "env02.raw" into "env02", so each entry name must be at least that long.
    for (const TextureRow& row : textureTable) {
        // The image's name: its entry without ".raw".
        const std::string name(row.entryName, std::strlen(row.entryName) - 4);
        const int channels = row.kind == ImageKind::rgb ? 3 : 1;
        const ImageMaker* maker = makerOf(row);
        if (maker == nullptr) {
            std::fprintf(stderr, "texgen: no maker for %s\n", row.entryName);
            return 1;
        }
        const Image image = maker->make();
        // Checked before writing, because the .raw file holds bare bytes with no header that could
        // reveal a wrong size.
        if (image.width != row.width || image.height != row.height || image.channels != channels) {
            std::fprintf(stderr, "texgen: %s came out %dx%dx%d\n", name.c_str(), image.width,
                         image.height, image.channels);
            return 1;
        }
        const std::vector<std::uint8_t> bytes = toBytes(image);
        const std::string base = std::string(outDir) + "/" + name;
        if (!writeFile(base + ".raw", bytes)) {
            std::fprintf(stderr, "texgen: cannot write %s.raw: %s\n", base.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (previews) {
            if (!writePng(base + ".png", bytes, row.width, row.height, channels)) {
                std::fprintf(stderr, "texgen: cannot write %s.png: %s\n", base.c_str(),
                             std::strerror(errno));
                return 1;
            }
            // Counted over channel bytes, not pixels. Bytes 0, 32, 33 and 255 give mean 80.0, max
            // 255 and lit 50.0%, as 32 itself is not lit.
            double sum = 0.0;
            std::size_t lit = 0;
            for (std::uint8_t b : bytes) {
                sum += b;
                lit += b > 32;
            }
            std::printf("%-9s mean %5.1f  max %3d  lit %4.1f%%\n", name.c_str(), sum / bytes.size(),
                        int(*std::max_element(bytes.begin(), bytes.end())),
                        100.0 * double(lit) / double(bytes.size()));
        }
    }
    return 0;
}
