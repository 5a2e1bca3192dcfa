// Composes RAR 2.0 compressed streams for tests and benchmarks, a few lines per case:
//   Rar20Writer w;  w.beginEntry(false);  w.defaultLzTables();  w.literals("abc");
//   w.match(5, 3);  builder.compressed("x", w.finishEntry(), w.entryOutput());
// Besides the bits it keeps `output`, what a decoder must produce: literals and LZ copies are
// applied to it (a copy from before the first byte of a fresh stream gives zeros); audio bytes
// are appended as the caller says they decode. The format's tables are written out here again,
// apart from the decoder's, so that a test does not check the decoder against itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/bitwriter.h"

namespace rarstream {

inline constexpr std::uint32_t lengthBases[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                       24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr std::uint32_t lengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                           2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr std::uint32_t distanceBases[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
inline constexpr std::uint32_t distanceExtraBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                             5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                             11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                             16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
inline constexpr std::uint32_t shortDistanceBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr std::uint32_t shortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

constexpr int literalCount = 298;
constexpr int distanceCount = 48;
constexpr int repeatCount = 28;
constexpr int audioCount = 257;

// Every symbol present, all of one length per table (incomplete codes, which the decoder takes).
std::vector<std::uint8_t> uniformLengths(int count, int length);

class Rar20Writer {
public:
    bitwriter::BitWriter bits;
    std::vector<unsigned char> output;  // decoded bytes since the last fresh entry
    std::size_t entryStart = 0;         // where the current entry's bytes begin in output

    // --- table headers (they also set the codes the symbols below use) ---
    void lzTables(const std::vector<std::uint8_t>& literal, const std::vector<std::uint8_t>& distance,
                  const std::vector<std::uint8_t>& repeat, bool keepPrevious = false);
    // Uniform lengths: 9 bits per literal symbol, 6 per distance, 5 per repeat symbol.
    void defaultLzTables(bool keepPrevious = false);
    void audioTables(const std::vector<std::vector<std::uint8_t>>& channels, bool keepPrevious = false);
    // A whole header over `lengths` (374, or 257 per channel), each length sent as its delta
    // against the previous header's, with a code-length code of 5 bits per symbol.
    void tableHeader(bool audio, bool keepPrevious, int channels,
                     const std::vector<std::uint8_t>& lengths);
    // The start of a header only: flags, channel count and the 19 code-length lengths; the
    // caller then writes the code-length symbols with lengthSymbol and bits.put.
    void tableHeaderStart(bool audio, bool keepPrevious, int channels,
                          const std::vector<std::uint8_t>& codeLengthLengths);
    void lengthSymbol(std::uint32_t symbol);
    // Adopts the tables a hand-written header produces (lengths as the decoder ends up with them).
    void adoptLzTables(const std::vector<std::uint8_t>& lengths374);

    // --- symbols; all but the raw ones extend `output` ---
    void literalSymbol(std::uint32_t symbol);  // raw: any literal-table symbol
    void distanceSymbol(std::uint32_t symbol);
    void repeatSymbol(std::uint32_t symbol);
    void literal(unsigned char byte);
    void literals(const std::string& text);
    void match(std::uint32_t length, std::uint32_t distance);    // symbols 270..297
    void shortMatch(std::uint32_t distance);                     // 261..268, length 2
    void oldDistanceMatch(int age, std::uint32_t length);        // 257..260: age 1 newest .. 4
    void repeatLast();                                           // 256
    void newLzTables(bool keepPrevious = false);                 // 269 + default header
    void audioSymbol(std::uint32_t delta, unsigned char decodesTo);
    void audioNewTables();                                       // audio 256 (header follows)

    // Starts an entry's bit stream. A solid entry continues the model (window, distances,
    // tables); a fresh one forgets it, as the decoder's reset does, and must begin with tables.
    void beginEntry(bool solid);
    // Ends the entry's bit stream and returns its packed bytes.
    std::vector<unsigned char> finishEntry();
    // The bytes the current entry decodes to.
    std::vector<unsigned char> entryOutput() const;

    std::uint32_t oldDistances[4] = {};
    std::uint32_t oldDistanceIndex = 0;
    std::uint32_t lastDistance = 0;
    std::uint32_t lastLength = 0;
    int channelCount = 1;
    int currentChannel = 0;

private:
    void copy(std::uint32_t length, std::uint32_t distance);
    void pushDistance(std::uint32_t length, std::uint32_t distance);
    std::uint8_t previousLengths[1028] = {};
    bitwriter::HuffmanCode lengthCode, literalCode, distanceCode, repeatCode, audioCodes[4];
};

// --- definitions ---

// The code (index into bases) whose range base .. base + 2^extra - 1 holds value.
inline int findCode(const std::uint32_t* bases, const std::uint32_t* extraBits, int count,
             std::uint32_t value)
{
    for (int i = count - 1; i >= 0; i--)
        if (bases[i] <= value && value - bases[i] < (1u << extraBits[i]))
            return i;
    throw std::invalid_argument("value outside the code's range");
}

inline std::vector<std::uint8_t> uniformLengths(int count, int length)
{
    return std::vector<std::uint8_t>(count, static_cast<std::uint8_t>(length));
}

inline void Rar20Writer::tableHeaderStart(bool audio, bool keepPrevious, int channels,
                                   const std::vector<std::uint8_t>& codeLengthLengths)
{
    bits.put(audio ? 1 : 0, 1);
    bits.put(keepPrevious ? 1 : 0, 1);
    if (!keepPrevious)
        std::fill(std::begin(previousLengths), std::end(previousLengths), 0);
    if (audio) {
        bits.put(channels - 1, 2);
        channelCount = channels;
        if (currentChannel >= channelCount)
            currentChannel = 0;
    }
    for (int i = 0; i < 19; i++)
        bits.put(codeLengthLengths.at(i), 4);
    lengthCode = bitwriter::HuffmanCode(codeLengthLengths);
}

inline void Rar20Writer::lengthSymbol(std::uint32_t symbol)
{
    lengthCode.put(bits, symbol);
}

inline void Rar20Writer::tableHeader(bool audio, bool keepPrevious, int channels,
                              const std::vector<std::uint8_t>& lengths)
{
    tableHeaderStart(audio, keepPrevious, channels, uniformLengths(19, 5));
    for (std::size_t i = 0; i < lengths.size(); i++) {
        lengthSymbol((lengths[i] - previousLengths[i]) & 15);
        previousLengths[i] = lengths[i];
    }
    if (audio) {
        for (int c = 0; c < channels; c++)
            audioCodes[c] = bitwriter::HuffmanCode(std::vector<std::uint8_t>(
                lengths.begin() + c * audioCount, lengths.begin() + (c + 1) * audioCount));
    } else {
        adoptLzTables(lengths);
    }
}

inline void Rar20Writer::adoptLzTables(const std::vector<std::uint8_t>& lengths)
{
    std::copy(lengths.begin(), lengths.end(), previousLengths);
    auto part = [&](int from, int count) {
        return bitwriter::HuffmanCode(
            std::vector<std::uint8_t>(lengths.begin() + from, lengths.begin() + from + count));
    };
    literalCode = part(0, literalCount);
    distanceCode = part(literalCount, distanceCount);
    repeatCode = part(literalCount + distanceCount, repeatCount);
}

inline void Rar20Writer::lzTables(const std::vector<std::uint8_t>& literal,
                           const std::vector<std::uint8_t>& distance,
                           const std::vector<std::uint8_t>& repeat, bool keepPrevious)
{
    std::vector<std::uint8_t> lengths = literal;
    lengths.insert(lengths.end(), distance.begin(), distance.end());
    lengths.insert(lengths.end(), repeat.begin(), repeat.end());
    if (lengths.size() != 374)
        throw std::invalid_argument("LZ tables need 298 + 48 + 28 lengths");
    tableHeader(false, keepPrevious, 1, lengths);
}

inline void Rar20Writer::defaultLzTables(bool keepPrevious)
{
    lzTables(uniformLengths(literalCount, 9), uniformLengths(distanceCount, 6),
             uniformLengths(repeatCount, 5), keepPrevious);
}

inline void Rar20Writer::audioTables(const std::vector<std::vector<std::uint8_t>>& channels,
                              bool keepPrevious)
{
    std::vector<std::uint8_t> lengths;
    for (const auto& channel : channels) {
        if (channel.size() != std::size_t(audioCount))
            throw std::invalid_argument("an audio table needs 257 lengths");
        lengths.insert(lengths.end(), channel.begin(), channel.end());
    }
    tableHeader(true, keepPrevious, int(channels.size()), lengths);
}

inline void Rar20Writer::literalSymbol(std::uint32_t symbol)
{
    literalCode.put(bits, symbol);
}

inline void Rar20Writer::distanceSymbol(std::uint32_t symbol)
{
    distanceCode.put(bits, symbol);
}

inline void Rar20Writer::repeatSymbol(std::uint32_t symbol)
{
    repeatCode.put(bits, symbol);
}

inline void Rar20Writer::literal(unsigned char byte)
{
    literalSymbol(byte);
    output.push_back(byte);
}

inline void Rar20Writer::literals(const std::string& text)
{
    for (char c : text)
        literal(static_cast<unsigned char>(c));
}

inline void Rar20Writer::copy(std::uint32_t length, std::uint32_t distance)
{
    // Distance 0 (an empty history slot) reads the window slot about to be written: the byte of
    // 1 MiB before, like the whole-window distance.
    if (distance == 0)
        distance = 0x100000;
    for (std::uint32_t i = 0; i < length; i++) {
        std::size_t position = output.size();
        output.push_back(position >= distance ? output[position - distance] : 0);
    }
}

inline void Rar20Writer::pushDistance(std::uint32_t length, std::uint32_t distance)
{
    oldDistances[oldDistanceIndex & 3] = distance;
    oldDistanceIndex++;
    lastDistance = distance;
    lastLength = length;
}

inline void Rar20Writer::match(std::uint32_t length, std::uint32_t distance)
{
    std::uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    if (length < 3 + bonus)
        throw std::invalid_argument("match too short for its distance");
    int j = findCode(lengthBases, lengthExtraBits, 28, length - 3 - bonus);
    int d = findCode(distanceBases, distanceExtraBits, 48, distance - 1);
    literalSymbol(270 + j);
    bits.put(length - 3 - bonus - lengthBases[j], lengthExtraBits[j]);
    distanceSymbol(d);
    bits.put(distance - 1 - distanceBases[d], distanceExtraBits[d]);
    copy(length, distance);
    pushDistance(length, distance);
}

inline void Rar20Writer::shortMatch(std::uint32_t distance)
{
    int j = findCode(shortDistanceBases, shortDistanceExtraBits, 8, distance - 1);
    literalSymbol(261 + j);
    bits.put(distance - 1 - shortDistanceBases[j], shortDistanceExtraBits[j]);
    copy(2, distance);
    pushDistance(2, distance);
}

inline void Rar20Writer::oldDistanceMatch(int age, std::uint32_t length)
{
    std::uint32_t distance = oldDistances[(oldDistanceIndex - age) & 3];
    std::uint32_t bonus = (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
    if (length < 2 + bonus)
        throw std::invalid_argument("match too short for its distance");
    int r = findCode(lengthBases, lengthExtraBits, 28, length - 2 - bonus);
    literalSymbol(256 + age);
    repeatSymbol(r);
    bits.put(length - 2 - bonus - lengthBases[r], lengthExtraBits[r]);
    copy(length, distance);
    pushDistance(length, distance);
}

inline void Rar20Writer::repeatLast()
{
    literalSymbol(256);
    copy(lastLength, lastDistance);
    oldDistances[oldDistanceIndex & 3] = lastDistance;
    oldDistanceIndex++;
}

inline void Rar20Writer::newLzTables(bool keepPrevious)
{
    literalSymbol(269);
    defaultLzTables(keepPrevious);
}

inline void Rar20Writer::audioSymbol(std::uint32_t delta, unsigned char decodesTo)
{
    audioCodes[currentChannel].put(bits, delta);
    output.push_back(decodesTo);
    if (++currentChannel == channelCount)
        currentChannel = 0;
}

inline void Rar20Writer::audioNewTables()
{
    audioCodes[currentChannel].put(bits, 256);
}

inline std::vector<unsigned char> Rar20Writer::finishEntry()
{
    std::vector<unsigned char> packed = bits.bytes();
    bits = bitwriter::BitWriter();
    return packed;
}

inline void Rar20Writer::beginEntry(bool solid)
{
    bits = bitwriter::BitWriter();
    if (!solid) {
        output.clear();
        std::fill(std::begin(oldDistances), std::end(oldDistances), 0);
        oldDistanceIndex = lastDistance = lastLength = 0;
        std::fill(std::begin(previousLengths), std::end(previousLengths), 0);
        currentChannel = 0;
    }
    entryStart = output.size();
}

inline std::vector<unsigned char> Rar20Writer::entryOutput() const
{
    return std::vector<unsigned char>(output.begin() + entryStart, output.end());
}

}  // namespace rarstream
