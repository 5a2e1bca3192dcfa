// Real archives written by genuine RAR 2.x programs (SHOW_SAMPLES_DIR, see its README.md): every
// entry must extract byte for byte, and damaged copies must fail cleanly. Skipped when the
// folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "tests/support/archivebuilder.h"
#include "tests/support/archivecheck.h"

using archivebuilder::Bytes;
using archivebuilder::readFile;
using archivebuilder::writeFile;
using archivecheck::readEntry;

namespace {

const std::string samplesDir = SHOW_SAMPLES_DIR;
const char* const zxArchive = "zxtune__test_v2.rar";
const char* const zxSolidArchive = "zxtune__test_v2solid5.rar";
const char* const audioArchive = "junrar__BoatModernEnglish-audio-text-unpack20.rar";

struct SampleEntry {
    const char* archive;
    const char* entry;
    const char* expectedFile;  // null: only the size is known (the reader checks the CRC)
    std::size_t size;
};

// In an order that starts with a solid entry, so that its call decodes the chain itself.
const SampleEntry sampleEntries[] = {
    {zxSolidArchive, "p5_solid.bin", "zxtune__etalon.bin", 16384},
    {zxSolidArchive, "p5.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "p0.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "p1.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "p2.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "p3.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "p4.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "p5.bin", "zxtune__etalon.bin", 16384},
    {zxArchive, "pMM.bin", "zxtune__etalon.bin", 16384},
    {audioArchive, "BoatModernEnglish.wav", "junrar__BoatModernEnglish.wav", 56464},
    {audioArchive, "LICENSE.txt", nullptr, 107},
};

bool samplesPresent()
{
    return std::filesystem::exists(samplesDir + "/" + zxArchive) &&
           std::filesystem::exists(samplesDir + "/" + audioArchive);
}

#define SKIP_WITHOUT_SAMPLES()                                                            \
    if (!samplesPresent())                                                                \
    GTEST_SKIP() << "real archive samples not found in " << samplesDir

Bytes expectedBytes(const SampleEntry& sample)
{
    return sample.expectedFile ? readFile(samplesDir + "/" + sample.expectedFile) : Bytes();
}

}  // namespace

TEST(ArchiveSamples, EveryEntryExtractsByteForByte)
{
    SKIP_WITHOUT_SAMPLES();
    for (const SampleEntry& sample : sampleEntries) {
        SCOPED_TRACE(std::string(sample.archive) + ": " + sample.entry);
        auto outcome = readEntry(samplesDir + "/" + sample.archive, sample.entry);
        ASSERT_TRUE(outcome.ok) << archive::archiveStatusText(outcome.status);
        ASSERT_EQ(outcome.data.size(), sample.size);
        if (sample.expectedFile) {
            EXPECT_TRUE(outcome.data == expectedBytes(sample));
        }
    }
}

TEST(ArchiveSamples, NamesMatchWhateverTheCase)
{
    SKIP_WITHOUT_SAMPLES();
    EXPECT_TRUE(readEntry(samplesDir + "/" + zxSolidArchive, "P5_SOLID.BIN").ok);
    EXPECT_TRUE(readEntry(samplesDir + "/" + audioArchive, "boatmodernenglish.WAV").ok);
    EXPECT_FALSE(readEntry(samplesDir + "/" + zxArchive, "p6.bin").ok);
}

// Copies cut short at many lengths, and copies with one byte changed: every read either fails
// with the usual empty result or returns exactly the right bytes.
TEST(ArchiveSamples, DamagedCopiesFailCleanly)
{
    SKIP_WITHOUT_SAMPLES();
    std::mt19937 random(4);
    for (const char* name : {zxArchive, zxSolidArchive, audioArchive}) {
        SCOPED_TRACE(name);
        Bytes original = readFile(samplesDir + "/" + name);
        std::vector<Bytes> copies;
        for (std::size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 40)
            copies.emplace_back(original.begin(), original.begin() + cut);
        for (int flips = 0; flips < 40; flips++) {
            Bytes copy = original;
            copy[random() % copy.size()] ^= static_cast<unsigned char>(1 + random() % 255);
            copies.push_back(copy);
        }
        for (const Bytes& copy : copies) {
            std::string path = writeFile("damaged.rar", copy);
            for (const SampleEntry& sample : sampleEntries) {
                if (std::string(sample.archive) != name)
                    continue;
                auto outcome = readEntry(path, sample.entry);
                if (outcome.ok && sample.expectedFile) {
                    EXPECT_TRUE(outcome.data == expectedBytes(sample)) << sample.entry;
                }
            }
        }
    }
}
