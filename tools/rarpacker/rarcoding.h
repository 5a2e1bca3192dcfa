// Entropy-coding pieces of the RAR 2.0 stream encoder: an MSB-first bit writer, length-limited
// Huffman code lengths from symbol counts, canonical codes in the decoder's order, and the
// table header that announces new code lengths (delta-coded against the previous ones, with
// the run codes 16, 17 and 18).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Alphabet sizes of the RAR 2.0 tables, and where each one sits in a table header.
constexpr int rarLiteralSymbols = 298;   // 0–255 bytes, 256–269 special, 270–297 lengths
constexpr int rarDistanceSymbols = 48;
constexpr int rarRepeatSymbols = 28;     // lengths after an old-distance symbol
constexpr int rarLengthCodeSymbols = 19; // 0–15 deltas, 16 repeat, 17/18 zero runs
constexpr int rarAudioSymbols = 257;     // 0–255 deltas, 256 new tables
constexpr int rarLzLengthCount = rarLiteralSymbols + rarDistanceSymbols + rarRepeatSymbols;
constexpr int rarMaxLengthCount = 4 * rarAudioSymbols;  // the decoder's previous-length store
constexpr int rarMaxCodeLength = 15;

// Bits go out most significant first, as the decoder peeks them.
class RarBitWriter {
public:
    void put(std::uint32_t value, int count);  // count 0..24
    // Pads the last byte with zero bits and hands over the bytes.
    std::vector<unsigned char> finish();
    std::uint64_t bitCount() const { return bytes_.size() * 8 + pending_; }

private:
    std::vector<unsigned char> bytes_;
    std::uint32_t accumulator_ = 0;
    int pending_ = 0;  // bits waiting in the accumulator, fewer than 8 between calls
};

// Code lengths (0 for an unused symbol) of an optimal prefix code whose lengths do not exceed
// maxLength, for `count` symbols with the given frequencies (package-merge). A single used
// symbol gets length 1.
void buildCodeLengths(const std::uint32_t* frequencies, int count, int maxLength,
                      std::uint8_t* lengths);

// Canonical codes as the decoder assigns them: shorter codes first, equal lengths by symbol.
void buildCanonicalCodes(const std::uint8_t* lengths, int count, std::uint32_t* codes);

// Bits of `frequencies` coded with `lengths`.
std::uint64_t codedBits(const std::uint32_t* frequencies, const std::uint8_t* lengths, int count);

// What the decoder remembers of the last table header: its lengths, for delta coding, and how
// many of them are certain. Positions at or beyond `knownCount` were not written by the last
// header, and decoders may hold either the older value or zero there.
struct RarTableMemory {
    std::uint8_t lengths[rarMaxLengthCount] = {};
    int knownCount = rarMaxLengthCount;

    void reset();  // the state after a non-solid entry's reset: all zero, all known
};

// A table header: audio flag, keep-previous flag, channel count in audio mode, the 19 lengths
// of the length-code alphabet and the coded lengths. Chooses delta coding against `memory`
// or plain lengths, whichever is shorter (delta coding only where every previous length
// needed is known), writes the header and updates `memory` as the decoder does.
// `channels` is 0 for LZ mode (374 lengths), 1–4 for audio mode (257 per channel).
void writeTableHeader(RarBitWriter& out, int channels, const std::uint8_t* lengths,
                      RarTableMemory& memory);

// Bits the header for `lengths` would take, estimated quickly (runs taken wherever they can
// start); what writeTableHeader writes is no longer.
std::uint64_t tableHeaderBits(int channels, const std::uint8_t* lengths,
                              const RarTableMemory& memory);
