// texgen OUTDIR: writes the twenty raw images of the show into OUTDIR as NAME.raw.
// texgen --png OUTDIR: the same, and a NAME.png preview beside each one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/texturetable.h"
#include "tools/texgen/texgen.h"

namespace {

// The maker of each image of the texture table, by the table's entry name.
struct ImageMaker {
    const char* entryName;
    Image (*make)();
};

const ImageMaker makers[] = {
    {"env02.raw", makeEnv02},       {"flare2.raw", makeFlare2},     {"iao3.raw", makeIao3},
    {"texture2.raw", makeTexture2}, {"texture3.raw", makeTexture3}, {"texture4.raw", makeTexture4},
    {"texture5.raw", makeTexture5}, {"back.raw", makeBack},         {"korviac.raw", makeKorviac},
    {"gruvo.raw", makeGruvo},       {"dravek.raw", makeDravek},     {"greets.raw", makeGreets},
    {"mirt.raw", makeMirt},         {"text01.raw", makeText01},     {"text02.raw", makeText02},
    {"text03.raw", makeText03},     {"code.raw", makeCode},         {"tsavel.raw", makeTsavel},
    {"music.raw", makeMusic},       {"hundo.raw", makeHundo},
};

const ImageMaker* makerOf(const TextureRow& row)
{
    for (const ImageMaker& maker : makers)
        if (std::strcmp(maker.entryName, row.entryName) == 0)
            return &maker;
    return nullptr;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

int usage()
{
    std::fprintf(stderr, "usage: texgen [--png] OUTDIR\n"
                         "  writes the show's twenty images as OUTDIR/NAME.raw (and NAME.png)\n");
    return 2;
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
        if (std::strcmp(argv[i], "--png") == 0)
            previews = true;
        else if (!outDir && argv[i][0] != '-')
            outDir = argv[i];
        else
            return usage();
    }
    if (!outDir)
        return usage();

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
        if (image.width != row.width || image.height != row.height || image.channels != channels) {
            std::fprintf(stderr, "texgen: %s came out %dx%dx%d\n", name.c_str(), image.width,
                         image.height, image.channels);
            return 1;
        }
        const std::vector<std::uint8_t> bytes = toBytes(image);
        const std::string base = std::string(outDir) + "/" + name;
        if (!writeFile(base + ".raw", bytes)) {
            std::fprintf(stderr, "texgen: cannot write %s.raw\n", base.c_str());
            return 1;
        }
        if (previews) {
            if (!writePng(base + ".png", bytes, row.width, row.height, channels)) {
                std::fprintf(stderr, "texgen: cannot write %s.png\n", base.c_str());
                return 1;
            }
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
