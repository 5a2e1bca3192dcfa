// Packer benchmark: the archive size of a corpus next to gzip -9 of the same entries, each
// compressed on its own, and the packing speed next to gzip's, all measured in one run.
// gzip -9 is zlib's deflate at level 9 with the gzip wrapper (10-byte header without a file
// name, 8-byte trailer), which is what the gzip program writes for data read from a pipe.
//
// Corpus: the show's own entries (anoth2.xm and the twenty .raw images that the asset
// pipeline makes in the build's data-src directory) when they exist, otherwise a synthetic
// mix of the same kinds of data. A directory given as the first argument replaces the
// data-src directory.
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/texturetable.h"
#include "tools/rarpacker/rarpacker.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// An empty file gives true with no bytes; false means the file could not be opened.
bool readFile(const std::string& path, Bytes* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The caller's vector may hold older data, and the loop below only appends.
    bytes->clear();
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

// All or nothing for the caller: the first file that can't be opened ends the load with false.
// Entries read before it stay in the vector, so main overwrites the whole vector with the
// synthetic corpus in that case.
bool loadShowCorpus(const std::string& dir, std::vector<PackEntry>* entries)
{
    // The show's entries: the module, then the textures.
    std::vector<const char*> names = {musicEntryName};
    for (const TextureRow& row : textureTable)
        names.push_back(row.entryName);
    for (const char* name : names) {
        PackEntry entry;
        entry.name = name;
        if (!readFile(dir + "/" + name, &entry.data))
            return false;
        entries->push_back(std::move(entry));
    }
    return true;
}

std::vector<PackEntry> syntheticCorpus()
{
    // A fixed seed, with the engine's output used directly, gives the same noise in each run, so
    // sizes from different runs can be compared.
    std::mt19937 rng(1);
    std::vector<PackEntry> entries;
    {
        Bytes b(300000);
        double phase = 0;
        for (std::size_t i = 0; i < b.size(); i++) {
            // The step sways between 0.01 and 0.03, so the pitch drifts and the wave doesn't
            // repeat exactly. The sample below stays within 38 to 223 (128 - 90 up to 128 + 90 +
            // 5) and never wraps.
            phase += 0.02 + 0.01 * std::sin(static_cast<double>(i) * 0.0002);
            b[i] = static_cast<unsigned char>(128 + 90 * std::sin(phase) + rng() % 6);
        }
        entries.push_back({"samples8.raw", b});
    }
    {
        Bytes b;
        double phase = 0;
        for (int i = 0; i < 150000; i++) {
            phase += 0.011;
            int v = static_cast<int>(15000 * std::sin(phase) + 4000 * std::sin(phase * 7.1)) +
                    static_cast<int>(rng() % 128);
            // Signed 16-bit samples, low byte first. The sum stays within about -19000 to 19127,
            // so two bytes hold it; -2 is stored as FE FF.
            b.push_back(static_cast<unsigned char>(v & 0xFF));
            b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        }
        entries.push_back({"samples16.raw", b});
    }
    {
        Bytes b;
        for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++) {
                b.push_back(static_cast<unsigned char>(x));
                b.push_back(static_cast<unsigned char>(128 + 100 * std::sin(x * 0.04 + y * 0.05)));
                // The product term reaches 508 (255 * 255 >> 7), so the cast wraps it modulo 256
                // and leaves sharp edges in this channel: 508 becomes 252.
                b.push_back(static_cast<unsigned char>(((x * y) >> 7) + rng() % 8));
            }
        }
        entries.push_back({"rgb.raw", b});
    }
    {
        Bytes b(256 * 256, 0);
        for (std::size_t i = 0; i < b.size(); i++) {
            std::size_t x = i % 256, y = i / 256;
            if ((x % 20 < 3 || y % 24 < 2) && (x / 20 + y / 24) % 4 != 0)
                b[i] = static_cast<unsigned char>(180 + rng() % 40);
        }
        entries.push_back({"grey.raw", b});
    }
    {
        static const char* const words[] = {"order ", "row ",   "fade ",  "ball ",  "cube ",
                                            "scene ", "music ", "slide ", "greets\n", "the "};
        std::string text;
        while (text.size() < 200000)
            text += words[rng() % 10];
        entries.push_back({"text.txt", Bytes(text.begin(), text.end())});
    }
    return entries;
}

// Compresses the data in a single deflate call and keeps only the size; 0 stands for failure.
std::size_t gzipSize(const Bytes& data)
{
    z_stream stream{};
    // 15 is the largest window, 32 KiB, and adding 16 makes zlib write the gzip header and trailer
    // instead of its own.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    // deflateBound depends on the stream's settings, so it comes after deflateInit2. With room for
    // the worst case, one Z_FINISH call can complete the stream.
    Bytes out(deflateBound(&stream, data.size()) + 32);
    stream.next_in = const_cast<Bytes::value_type*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    std::size_t size = stream.total_out;
    deflateEnd(&stream);
    return status == Z_STREAM_END ? size : 0;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Packed size of each entry, from the file headers (7-byte marker, 13-byte main header).
std::vector<std::size_t> packedSizes(const Bytes& archive)
{
    std::vector<std::size_t> sizes;
    // The first file header follows the 7-byte marker and the 13-byte main header.
    std::size_t at = 20;
    // A file header has 32 fixed bytes before the name, so a shorter tail ends the walk.
    while (at + 32 <= archive.size()) {
        std::size_t headerSize = archive[at + 5] | (archive[at + 6] << 8);
        // Sizes are stored low byte first: 10 27 00 00 is 10000. The top byte is widened before
        // its shift, since as an int a value of 0x80 or more would reach the sign bit.
        std::size_t packed = archive[at + 7] | (archive[at + 8] << 8) | (archive[at + 9] << 16) |
                             (static_cast<std::size_t>(archive[at + 10]) << 24);
        sizes.push_back(packed);
        // The header size includes the entry name, so header plus packed data leads to the next
        // header.
        at += headerSize + packed;
    }
    return sizes;
}

// Reads every entry back through the show's reader.
bool verify(const Bytes& archive, const std::vector<PackEntry>& entries, const char* path)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool written = std::fwrite(archive.data(), 1, archive.size(), file) == archive.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also flushes, so its failure counts as a failed write.
    written = std::fclose(file) == 0 && written;
    bool ok = written;
    for (const PackEntry& entry : entries) {
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        // Once something has failed, the short circuit skips the reader for the remaining entries.
        // The comparison covers length as well as content.
        if (!ok || !readArchiveEntry(&data, &size, entry.name.c_str(), path, "") ||
            Bytes(data, data + size) != entry.data)
            ok = false;
        // The buffer belongs to the caller. It is still null when the reader was skipped, and free
        // accepts that.
        std::free(data);
    }
    std::remove(path);
    return ok;
}

}  // namespace

// The exit status depends only on reading both archives back; a missed size goal is just printed.
int main(int argc, char** argv)
{
    std::string sourceDir = argc > 1 ? argv[1] : std::string(SHOW_DATA_DIR) + "/../data-src";
    std::vector<PackEntry> entries;
    const char* corpusName = "the show's entries";
    if (!loadShowCorpus(sourceDir, &entries)) {
        entries = syntheticCorpus();
        corpusName = "synthetic mix (show's entries not found)";
    }
    std::size_t inputBytes = 0;
    for (const PackEntry& e : entries)
        inputBytes += e.data.size();
    std::printf("corpus: %s, %zu entries, %zu bytes (%s)\n", corpusName, entries.size(),
                inputBytes, sourceDir.c_str());

    Clock::time_point start = Clock::now();
    std::vector<std::size_t> gzipSizes;
    std::size_t gzipTotal = 0;
    for (const PackEntry& e : entries) {
        gzipSizes.push_back(gzipSize(e.data));
        gzipTotal += gzipSizes.back();
    }
    double gzipSeconds = secondsSince(start);

    start = Clock::now();
    Bytes archive = packArchive(entries, PackOptions());
    double packSeconds = secondsSince(start);
    // In a solid archive the entries share one dictionary, so later ones can refer back to earlier
    // ones.
    PackOptions solidOptions;
    solidOptions.solid = true;
    start = Clock::now();
    Bytes solidArchive = packArchive(entries, solidOptions);
    double solidSeconds = secondsSince(start);

    // Headers come in the order of the entries, so index i means the same entry in all three
    // lists. The sizes are taken from the non-solid archive.
    std::vector<std::size_t> packed = packedSizes(archive);
    std::printf("\n%-14s %10s %10s %10s %7s\n", "entry", "size", "packed", "gzip -9", "ratio");
    for (std::size_t i = 0; i < entries.size() && i < packed.size(); i++) {
        std::printf("%-14s %10zu %10zu %10zu %7.3f\n", entries[i].name.c_str(),
                    entries[i].data.size(), packed[i], gzipSizes[i],
                    static_cast<double>(packed[i]) / static_cast<double>(gzipSizes[i]));
    }
    // Speeds count uncompressed input, in units of 10^6 bytes.
    const double mb = static_cast<double>(inputBytes) / 1e6;
    std::printf("\n%-34s %10s %8s %10s\n", "", "bytes", "vs gzip", "MB/s");
    std::printf("%-34s %10zu %8.3f %10.2f\n", "gzip -9, entries one by one", gzipTotal, 1.0,
                mb / gzipSeconds);
    std::printf("%-34s %10zu %8.3f %10.2f\n", "archive (whole file)", archive.size(),
                static_cast<double>(archive.size()) / static_cast<double>(gzipTotal),
                mb / packSeconds);
    std::printf("%-34s %10zu %8.3f %10.2f\n", "solid archive (whole file)", solidArchive.size(),
                static_cast<double>(solidArchive.size()) / static_cast<double>(gzipTotal),
                mb / solidSeconds);
    // The whole file counts here, headers included: against a gzip total of 1000000 bytes, up to
    // 850000 meets the goal.
    std::printf("goal: archive <= 0.85 of gzip -9: %s\n",
                static_cast<double>(archive.size()) <= 0.85 * static_cast<double>(gzipTotal)
                    ? "met"
                    : "NOT met");

    // The process id keeps runs at the same time from overwriting each other's file.
    std::string scratch = (std::filesystem::temp_directory_path() /
                           ("bench_packer_" + std::to_string(getpid()) + ".ac"))
                              .string();
    bool ok = verify(archive, entries, scratch.c_str()) &&
              verify(solidArchive, entries, scratch.c_str());
    std::printf("read back through the show's reader: %s\n", ok ? "identical" : "FAILED");
    return ok ? 0 : 1;
}
