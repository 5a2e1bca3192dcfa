// Decoding speed of the archive reader next to zlib's inflate on the same bytes.
// A payload of several MiB like the show's archive holds (text, raw image rows, tracker-pattern
// records, and 8-bit sound coded in audio blocks) is compressed into one RAR 2.0 entry with a
// greedy LZ77 tokenizer and per-block Huffman tables (the test stream composer writes the bits).
// The entry is read with readArchiveEntry (file, decoding, CRC-32) and its bytes are compressed
// with zlib at level 6 and inflated (with and without zlib's CRC-32). Best thread CPU time of
// several rounds, the contenders taking turns.
// Three payloads: the mix, its LZ content alone, and sound alone (the first two also packed by
// the project's packer, packArchive); then the real speech sample of ../shared/rar-samples when
// it is there.
// Arguments: payload size in MiB (default 8), rounds (default 7).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "assets/assets.h"
#include "tests/support/archivebuilder.h"
#include "tests/support/rarstream.h"
#include "tools/rarpacker/rarpacker.h"

using archivebuilder::ArchiveBuilder;
using archivebuilder::Bytes;
using rarstream::Rar20Writer;

namespace {

// --- Payload ---------------------------------------------------------------------------------------
enum SegmentKind { textSegment, imageSegment, patternSegment, audioSegment };
struct Segment {
    SegmentKind kind;
    Bytes bytes;  // the planned bytes (for audio: the deltas to code)
};

Bytes makeText(std::mt19937& random, std::size_t size)
{
    static const char* const words[] = {
        "the",   "show",  "scene", "music", "order", "row",    "fade",   "ball",    "cube",
        "ray",   "light", "swirl", "step",  "frame", "window", "archive", "texture", "model",
        "vertex", "face", "list",  "draw",  "blend", "depth",  "quad",   "overlay", "greets",
        "credit", "slide", "tick",  "pulse", "lattice", "stream", "rising", "falling", "zoom"};
    Bytes text;
    while (text.size() < size) {
        const char* word = words[std::min<std::size_t>(random() % 36, random() % 36)];
        text.insert(text.end(), word, word + std::strlen(word));
        text.push_back(random() % 9 == 0 ? '\n' : ' ');
    }
    text.resize(size);
    return text;
}

// RGB rows of a smooth picture with a little noise, as raw textures are.
Bytes makeImage(std::mt19937& random, std::size_t size)
{
    Bytes image;
    const int width = 256;
    for (int y = 0; image.size() < size; y++)
        for (int x = 0; x < width; x++) {
            float r = 128 + 100 * std::sin(x * 0.05f + y * 0.02f);
            float g = 128 + 100 * std::cos(y * 0.04f);
            float b = 128 + 60 * std::sin((x + y) * 0.03f);
            image.push_back(static_cast<unsigned char>(r) & 0xFC);
            image.push_back(static_cast<unsigned char>(g + random() % 3));
            image.push_back(static_cast<unsigned char>(b) & 0xF8);
        }
    image.resize(size);
    return image;
}

// Five-byte note records of a tracker pattern: repeated rows with sparse changes.
Bytes makePatterns(std::mt19937& random, std::size_t size)
{
    Bytes patterns;
    unsigned char row[40] = {};
    while (patterns.size() < size) {
        for (int channel = 0; channel < 8; channel++)
            if (random() % 4 == 0) {
                unsigned char* cell = row + channel * 5;
                cell[0] = static_cast<unsigned char>(random() % 4 == 0 ? 0 : 40 + random() % 30);
                cell[1] = static_cast<unsigned char>(1 + random() % 6);
                cell[2] = static_cast<unsigned char>(random() % 2 ? 0x10 + random() % 0x40 : 0);
                cell[3] = static_cast<unsigned char>(random() % 3 == 0 ? random() % 16 : 0);
                cell[4] = static_cast<unsigned char>(cell[3] ? random() : 0);
            }
        patterns.insert(patterns.end(), row, row + sizeof row);
    }
    patterns.resize(size);
    return patterns;
}

// Prediction residuals of two-channel 8-bit sound: mostly small, now and then large.
Bytes makeAudioDeltas(std::mt19937& random, std::size_t size)
{
    Bytes deltas(size);
    std::exponential_distribution<float> magnitude(0.35f);
    for (unsigned char& delta : deltas) {
        int value = static_cast<int>(magnitude(random));
        delta = static_cast<unsigned char>(random() % 2 ? value : -value);
    }
    return deltas;
}

// --- Compression with the stream composer -----------------------------------------------------------
struct Token {
    std::uint32_t length;    // 0: literal
    std::uint32_t value;     // literal byte, or distance
};

// Greedy LZ77 with hash chains of 3-byte prefixes over the planned bytes, where audio segments
// stand as zeros; a match reaching into them decodes to other bytes, which only changes what the
// entry holds, not how it decodes.
class MatchFinder {
public:
    std::vector<Token> tokenize(const Bytes& output, std::size_t start, std::size_t end)
    {
        std::vector<Token> tokens;
        std::size_t position = start;
        while (position < end) {
            std::uint32_t bestLength = 0;
            std::uint32_t bestDistance = 0;
            if (position + 3 <= end) {
                std::uint32_t hash = hashAt(output, position);
                std::int64_t candidate = head[hash];
                for (int chain = 0; chain < 24 && candidate >= 0; chain++) {
                    std::size_t distance = position - std::size_t(candidate);
                    if (distance > 0xFFFFF)
                        break;
                    std::uint32_t length = 0;
                    while (length < 255 && position + length < end &&
                           output[candidate + length] == output[position + length])
                        length++;
                    std::uint32_t needed = 3 + (distance >= 0x2000) + (distance >= 0x40000);
                    if (length >= needed && length > bestLength) {
                        bestLength = length;
                        bestDistance = static_cast<std::uint32_t>(distance);
                    }
                    candidate = previous[std::size_t(candidate) & chainMask];
                }
            }
            std::size_t step = bestLength ? bestLength : 1;
            for (std::size_t i = 0; i < step; i++)
                insert(output, position + i, end);
            tokens.push_back(bestLength ? Token{bestLength, bestDistance} : Token{0, output[position]});
            position += step;
        }
        return tokens;
    }

private:
    static constexpr std::size_t chainMask = (1u << 20) - 1;
    static std::uint32_t hashAt(const Bytes& data, std::size_t at)
    {
        return ((data[at] << 16 | data[at + 1] << 8 | data[at + 2]) * 2654435761u) >> 16;
    }
    void insert(const Bytes& data, std::size_t at, std::size_t end)
    {
        if (at + 3 > end)
            return;
        std::uint32_t hash = hashAt(data, at);
        previous[at & chainMask] = head[hash];
        head[hash] = static_cast<std::int64_t>(at);
    }
    std::vector<std::int64_t> head = std::vector<std::int64_t>(1 << 16, -1);
    std::vector<std::int64_t> previous = std::vector<std::int64_t>(chainMask + 1, -1);
};

int lengthCode(std::uint32_t base)
{
    for (int j = 27; j >= 0; j--)
        if (rarstream::lengthBases[j] <= base)
            return j;
    return 0;
}

int distanceCode(std::uint32_t distance)
{
    for (int d = 47; d >= 0; d--)
        if (rarstream::distanceBases[d] <= distance - 1)
            return d;
    return 0;
}

// Emits one block of LZ tokens under tables fitted to it.
void emitLzBlock(Rar20Writer& writer, const std::vector<Token>& tokens, bool first)
{
    std::vector<std::uint64_t> literalCounts(298, 0), distanceCounts(48, 0), repeatCounts(28, 1);
    for (const Token& token : tokens) {
        if (token.length == 0) {
            literalCounts[token.value]++;
        } else {
            std::uint32_t bonus = (token.value >= 0x2000) + (token.value >= 0x40000);
            literalCounts[270 + lengthCode(token.length - 3 - bonus)]++;
            distanceCounts[distanceCode(token.value)]++;
        }
    }
    literalCounts[269]++;
    literalCounts[256]++;
    if (!first)
        writer.literalSymbol(269);
    writer.lzTables(bitwriter::huffmanLengths(literalCounts), bitwriter::huffmanLengths(distanceCounts),
                    bitwriter::huffmanLengths(repeatCounts));
    for (const Token& token : tokens) {
        if (token.length == 0)
            writer.literal(static_cast<unsigned char>(token.value));
        else
            writer.match(token.length, token.value);
    }
}

void emitAudioBlock(Rar20Writer& writer, const Bytes& deltas)
{
    std::vector<std::uint64_t> counts[2] = {std::vector<std::uint64_t>(257, 0),
                                            std::vector<std::uint64_t>(257, 0)};
    for (std::size_t i = 0; i < deltas.size(); i++)
        counts[i % 2][deltas[i]]++;
    counts[0][256] = counts[1][256] = 1;
    writer.literalSymbol(269);
    writer.audioTables({bitwriter::huffmanLengths(counts[0]), bitwriter::huffmanLengths(counts[1])});
    for (unsigned char delta : deltas)
        writer.audioSymbol(delta, 0);  // the decoded byte is not modelled; nothing matches it
    writer.audioNewTables();
}

// Thread CPU time: steadier than wall time on a loaded machine.
double cpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// Best time of each contender over `runs` rounds, the contenders taking turns in every round.
std::vector<double> bestSeconds(int runs, const std::vector<std::function<void()>>& contenders)
{
    std::vector<double> best(contenders.size(), 1e9);
    for (int round = 0; round < runs; round++)
        for (std::size_t i = 0; i < contenders.size(); i++) {
            double start = cpuSeconds();
            contenders[i]();
            best[i] = std::min(best[i], cpuSeconds() - start);
        }
    return best;
}

// Reads entry `name` of the archive at `path` with readArchiveEntry and inflates the same bytes
// (`decoded`) with zlib, and prints both speeds.
int compare(const char* label, const std::string& path, const char* name, const Bytes& decoded,
            std::size_t rarPackedSize, int runs)
{
    std::uint32_t unpackedSize = static_cast<std::uint32_t>(decoded.size());
    std::uint32_t fileCrc = archivebuilder::zlibCrc(decoded);
    // The archive reader as the show calls it, and zlib on the same bytes.
    uLongf zlibSize = compressBound(static_cast<uLong>(decoded.size()));
    Bytes zlibPacked(zlibSize);
    compress2(zlibPacked.data(), &zlibSize, decoded.data(), static_cast<uLong>(decoded.size()), 6);
    zlibPacked.resize(zlibSize);
    Bytes inflated(decoded.size());
    auto readOnce = [&] {
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (readArchiveEntry(&data, &size, name, path.c_str(), "") != 1 ||
            size != unpackedSize || std::memcmp(data, decoded.data(), size) != 0) {
            std::fprintf(stderr, "bench: readArchiveEntry failed\n");
            std::exit(1);
        }
        std::free(data);
    };
    auto inflateOnce = [&](bool withCrc) {
        uLongf size = static_cast<uLongf>(inflated.size());
        if (uncompress(inflated.data(), &size, zlibPacked.data(), static_cast<uLong>(zlibPacked.size())) != Z_OK ||
            size != decoded.size() ||
            (withCrc && crc32(0, inflated.data(), static_cast<uInt>(size)) != fileCrc)) {
            std::fprintf(stderr, "bench: inflate failed\n");
            std::exit(1);
        }
    };
    auto crcOnce = [&] {
        volatile std::uint32_t crc = archive::crc32Update(0xFFFFFFFFu, decoded.data(), decoded.size());
        (void)crc;
    };
    std::vector<double> best = bestSeconds(runs, {readOnce, [&] { inflateOnce(false); },
                                                  [&] { inflateOnce(true); }, crcOnce});
    double readSeconds = best[0], inflateSeconds = best[1], inflateCrcSeconds = best[2],
           crcSeconds = best[3];

    double megabytes = decoded.size() / 1e6;
    std::printf("%s: %.2f MB; packed by RAR 2.0 to %.1f%%, by zlib level 6 to %.1f%%\n", label,
                megabytes, 100.0 * rarPackedSize / decoded.size(),
                100.0 * zlibPacked.size() / decoded.size());
    std::printf("  %-40s %8.1f MB/s\n", "readArchiveEntry (file, decode, CRC-32)", megabytes / readSeconds);
    std::printf("  %-40s %8.1f MB/s\n", "zlib inflate", megabytes / inflateSeconds);
    std::printf("  %-40s %8.1f MB/s\n", "zlib inflate + zlib crc32", megabytes / inflateCrcSeconds);
    std::printf("  %-40s %8.1f MB/s\n", "crc32Update alone", megabytes / crcSeconds);
    std::printf("  readArchiveEntry / (inflate + crc32): %.2f\n", inflateCrcSeconds / readSeconds);
    return 0;
}

struct Mix {
    const char* label;
    int text, image, patterns, audio;  // shares in percent
    bool alsoPacker;                   // measure the packer's archive of the payload too
};

// Builds a payload of the mix, packs it, and prints the reader's speed beside zlib's.
int measure(const Mix& mix, std::size_t payloadSize, int runs)
{
    std::mt19937 random(20);

    // Segments of 64..512 KiB in a shuffled mix.
    std::vector<Segment> segments;
    std::size_t planned = 0;
    while (planned < payloadSize) {
        std::size_t size = (64 + random() % 448) << 10;
        int pick = static_cast<int>(random() % 100);
        Segment segment;
        if (pick < mix.text)
            segment = {textSegment, makeText(random, size)};
        else if (pick < mix.text + mix.image)
            segment = {imageSegment, makeImage(random, size)};
        else if (pick < mix.text + mix.image + mix.patterns)
            segment = {patternSegment, makePatterns(random, size)};
        else
            segment = {audioSegment, makeAudioDeltas(random, size)};
        planned += size;
        segments.push_back(std::move(segment));
    }

    Rar20Writer writer;
    writer.beginEntry(false);
    Bytes planOutput;  // what the LZ tokenizer sees: planned bytes, audio positions as zeros
    MatchFinder finder;
    bool first = true;
    for (const Segment& segment : segments) {
        std::size_t start = planOutput.size();
        if (segment.kind == audioSegment) {
            if (first) {  // the stream must start in LZ mode for this layout
                emitLzBlock(writer, {}, true);
                first = false;
            }
            emitAudioBlock(writer, segment.bytes);
            planOutput.resize(start + segment.bytes.size(), 0);
            if (!first)
                writer.defaultLzTables();  // the audio block's switch back to LZ
            continue;
        }
        planOutput.insert(planOutput.end(), segment.bytes.begin(), segment.bytes.end());
        std::vector<Token> tokens = finder.tokenize(planOutput, start, planOutput.size());
        for (std::size_t from = 0; from < tokens.size(); from += 65536) {
            std::vector<Token> block(tokens.begin() + from,
                                     tokens.begin() + std::min(tokens.size(), from + 65536));
            emitLzBlock(writer, block, first);
            first = false;
        }
    }
    Bytes packed = writer.finishEntry();
    std::uint32_t unpackedSize = static_cast<std::uint32_t>(planOutput.size());

    // The composer does not model the audio bytes, so the entry's bytes (and CRC-32) come from
    // one decode through the decoder alone.
    archivebuilder::FileEntry entry = archivebuilder::compressedEntry("payload.bin", packed, {});
    entry.unpackedSize = unpackedSize;
    entry.method = 0x35;
    std::string path = archivebuilder::writeFile("bench.rar", ArchiveBuilder().add(entry).bytes);
    Bytes decoded;
    {
        archive::openArchive(path.c_str());
        archive::nextFileHeader();
        archive::ArchiveReader& reader = archive::reader;
        Bytes buffer(unpackedSize);
        reader.isWanted = true;
        reader.outputBuffer = buffer.data();
        reader.outputSize = 0;
        reader.packedLeft = reader.currentHeader.packedSize;
        fseeko(reader.archiveStream, reader.currentHeader.dataPos, SEEK_SET);
        std::vector<unsigned char> window(archive::windowSize);
        reader.decodeWindow = window.data();
        reader.windowDirtyEnd = archive::windowSize;
        bool ok = archive::decodeEntry(true) == archive::archiveOk && reader.outputSize == unpackedSize;
        reader.outputBuffer = nullptr;
        reader.decodeWindow = nullptr;
        archive::closeArchive();
        if (!ok) {
            std::fprintf(stderr, "bench: the decoder did not complete the payload\n");
            return 1;
        }
        decoded = buffer;
    }
    entry.fileCrc = archivebuilder::zlibCrc(decoded);
    path = archivebuilder::writeFile("bench.rar", ArchiveBuilder().add(entry).bytes);

    if (compare(mix.label, path, "payload.bin", decoded, packed.size(), runs) != 0)
        return 1;
    if (!mix.alsoPacker)
        return 0;

    // The same bytes packed by the project's own packer, an encoder written apart from this
    // benchmark's composer.
    Bytes packerArchive = packArchive({PackEntry{"payload.bin", decoded}}, PackOptions());
    std::string packerPath = archivebuilder::writeFile("bench-packer.rar", packerArchive);
    std::string label = std::string(mix.label) + ", packed by packArchive";
    return compare(label.c_str(), packerPath, "payload.bin", decoded, packerArchive.size(), runs);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const Mix mixes[] = {
        {"mixed payload (35% text, 30% image, 20% patterns, 15% sound)", 35, 30, 20, 15, true},
        {"LZ content only (text, image, patterns)", 40, 35, 25, 0, true},
        {"sound only (audio blocks)", 0, 0, 0, 100, false},
    };
    for (const Mix& mix : mixes)
        if (measure(mix, megabytes << 20, runs) != 0)
            return 1;

    // Real speech, packed by a genuine RAR 2.x program with its audio option (when present).
    const std::string sample = std::string(SHOW_SOURCE_DIR) +
                               "/../shared/rar-samples/junrar__BoatModernEnglish-audio-text-unpack20.rar";
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (readArchiveEntry(&data, &size, "BoatModernEnglish.wav", sample.c_str(), "") == 1) {
        Bytes wav(data, data + size);
        std::free(data);
        const std::size_t samplePacked = 27902;  // the entry's packedSize
        if (compare("real speech sample (BoatModernEnglish.wav, 56 KB)", sample,
                    "BoatModernEnglish.wav", wav, samplePacked, runs * 40) != 0)
            return 1;
    } else {
        std::printf("real speech sample: not found beside the project, skipped\n");
    }
    return 0;
}
