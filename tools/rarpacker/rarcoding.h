// Entropy-coding pieces of the RAR 2.0 stream encoder: an MSB-first bit writer, length-limited
// Huffman code lengths from symbol counts, canonical codes in the decoder's order, and the
// table header that announces new code lengths (delta-coded against the previous ones, with
// the run codes 16, 17 and 18).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/rar20_format.h"

using rar20::audioSymbols;
using rar20::distanceSymbols;
using rar20::lengthCodeSymbols;
using rar20::literalSymbols;
using rar20::lzTableLengths;
using rar20::maxCodeLength;
using rar20::maxTableLengths;
using rar20::repeatSymbols;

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

// A table header: audio flag, keep-previous flag, channel count in audio mode, the 19 lengths
// of the length-code alphabet and the coded lengths. Chooses delta coding against the
// decoder's `previousLengths` or plain lengths, whichever is shorter (delta coding only where
// every previous length needed is one of the first `knownLengths`, which the decoder is sure to
// hold), writes the header and updates both as the decoder does: a header leaves the lengths
// past its own either as they were or zero, so only its own are known after it.
// `channels` is 0 for LZ mode (374 lengths), 1–4 for audio mode (257 per channel).
void writeTableHeader(RarBitWriter& out, int channels, const std::uint8_t* lengths,
                      std::uint8_t* previousLengths, int& knownLengths);

// Bits the header for `lengths` would take, estimated quickly (runs taken wherever they can
// start); what writeTableHeader writes is no longer.
std::uint64_t tableHeaderBits(int channels, const std::uint8_t* lengths,
                              const std::uint8_t* previousLengths, int knownLengths);
