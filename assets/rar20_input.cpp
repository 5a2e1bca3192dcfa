// RAR 2.0 decoder, lower half: the buffered bit input over an entry's packed bytes, canonical
// Huffman decode tables, and the table header that starts every compressed block.
// Relies on readPacked (archive.cpp) for input; rar20_decoder.cpp drives it.
#include <cstring>

#include "assets/archive_internal.h"

namespace archive {

rar20::DecoderState decoder = [] {
    rar20::DecoderState state{};
    state.channelCount = 1;
    return state;
}();
DecodeTables tables;

void refillInput(bool initial)
{
    BitInput& in = reader.input;
    unsigned char* inputBuffer = in.inputBuffer;
    std::uint32_t read;
    std::uint32_t start;
    if (initial) {
        read = readPacked(inputBuffer, inputBufferSize);
        start = 0;
        in.inputPos = 0;
        in.inputTop = read;
    } else {
        // The thresholds of the callers leave every unconsumed byte in the last refillKeep.
        if (in.inputPos < std::uint32_t(refillDataStart))
            return;
        std::memmove(inputBuffer, inputBuffer + refillDataStart, refillKeep);
        in.inputPos -= refillDataStart;
        read = readPacked(inputBuffer + refillKeep, refillDataStart);
        start = refillKeep;
        if (read > 0)
            in.inputTop = read + refillKeep;
        else  // only the bytes just moved to the front are still valid
            in.inputTop = in.inputTop > std::uint32_t(refillDataStart) ? in.inputTop - refillDataStart : 0;
    }
    // Bytes past the packed data read as zeros rather than as an earlier entry's leftovers.
    if (start + read < std::uint32_t(inputBufferSize))
        std::memset(inputBuffer + start + read, 0, inputBufferSize - start - read);
}

// Code length for a left-justified 16-bit code prefix f: the smallest l in 1..14 with
// f < limits[l], else 15. The limits never decrease, so a balanced search finds it.
static std::uint32_t codeLength(const DecodeTable& table, std::uint32_t f)
{
    const std::uint32_t* limits = table.limits;
    if (f < limits[8]) {
        if (f < limits[4]) {
            if (f < limits[2])
                return f < limits[1] ? 1 : 2;
            return f < limits[3] ? 3 : 4;
        }
        if (f < limits[6])
            return f < limits[5] ? 5 : 6;
        return f < limits[7] ? 7 : 8;
    }
    if (f < limits[12]) {
        if (f < limits[10])
            return f < limits[9] ? 9 : 10;
        return f < limits[11] ? 11 : 12;
    }
    if (f < limits[14])
        return f < limits[13] ? 13 : 14;
    return 15;
}

// Index in symbols of the code of length l that f begins with; out-of-range indexes give 0.
static std::uint32_t symbolIndex(const DecodeTable& table, std::uint32_t f, std::uint32_t length)
{
    std::uint32_t n = table.positions[length] + ((f - table.limits[length - 1]) >> (16 - length));
    return n >= table.symbolCount ? 0 : n;
}

void buildDecodeTable(const unsigned char* lengths, DecodeTable& table, std::uint32_t count)
{
    std::uint32_t lengthCount[16] = {};
    for (std::uint32_t i = 0; i < count; i++)
        lengthCount[lengths[i] & 15]++;
    lengthCount[0] = 0;

    table.limits[0] = 0;
    table.positions[0] = 0;
    std::uint32_t n = 0;
    for (int l = 1; l < 16; l++) {
        n = 2 * (n + lengthCount[l]);
        std::uint32_t m = n << (15 - l);
        table.limits[l] = m > 0xFFFF ? 0xFFFF : m;
        table.positions[l] = table.positions[l - 1] + lengthCount[l - 1];
    }

    std::uint32_t next[16];
    std::memcpy(next, table.positions, sizeof next);
    for (std::uint32_t i = 0; i < count; i++) {
        std::uint32_t l = lengths[i] & 15;
        if (l != 0)
            table.symbols[next[l]++] = std::uint16_t(i);
    }
    table.symbolCount = count;

    // A quickBits-bit prefix settles the code when all the 16-bit values it begins get the same
    // length, at most quickBits; with such a length the index does not change inside the range
    // either. The length only grows with the value, so one pass over the prefixes in order,
    // raising the length as the limits are passed, finds it for each.
    constexpr std::uint32_t rangeBits = 16 - quickBits;
    std::uint32_t length = 1;
    for (std::uint32_t prefix = 0; prefix < (1u << quickBits); prefix++) {
        std::uint32_t low = prefix << rangeBits;
        std::uint32_t high = (low | ((1u << rangeBits) - 1)) & 0xFFFE;
        while (length < 15 && low >= table.limits[length])
            length++;
        bool settled = length <= std::uint32_t(quickBits) && high < table.limits[length];
        table.quick[prefix] =
            settled ? std::uint16_t(table.symbols[symbolIndex(table, low, length)] << 4 | length) : 0;
    }
}

std::uint32_t decodeSymbolPlain(const DecodeTable& table)
{
    // The lowest bit is dropped so that a complete code, whose last limit is clamped to 0xFFFF,
    // always catches f.
    std::uint32_t f = peekBits() & 0xFFFE;
    std::uint32_t length = codeLength(table, f);
    skipBits(length);
    return table.symbols[symbolIndex(table, f, length)];
}

void readTables()
{
    rar20::DecoderState& state = decoder;
    if (reader.input.inputPos > std::uint32_t(tablesRefillAt))
        refillInput(false);

    // Bit 15: audio block; bit 14: lengths are deltas against the previous header's.
    std::uint32_t f = peekBits();
    state.audioMode = (f & 0x8000) != 0;
    if ((f & 0x4000) == 0)
        std::memset(state.previousLengths, 0, sizeof state.previousLengths);
    skipBits(2);

    std::uint32_t lengthsToRead;
    if (state.audioMode) {
        state.channelCount = ((f >> 12) & 3) + 1;
        if (state.currentChannel >= state.channelCount)
            state.currentChannel = 0;
        skipBits(2);
        lengthsToRead = audioSymbols * state.channelCount;
    } else {
        lengthsToRead = lzTableLengths;
    }

    unsigned char codeLengths[lengthCodeSymbols];
    for (int i = 0; i < lengthCodeSymbols; i++) {
        codeLengths[i] = std::uint8_t(peekBits() >> 12);
        skipBits(4);
    }
    buildDecodeTable(codeLengths, tables.lengthCodeTable, lengthCodeSymbols);

    // Positions beyond lengthsToRead keep the previous header's lengths.
    unsigned char lengths[maxTableLengths];
    std::memcpy(lengths, state.previousLengths, sizeof lengths);
    std::uint32_t i = 0;
    while (i < lengthsToRead) {
        if (reader.input.inputPos > std::uint32_t(lengthSymbolRefillAt))
            refillInput(false);
        std::uint32_t s = decodeSymbol(tables.lengthCodeTable);
        if (s < rar20::repeatLengthSymbol) {
            lengths[i] = (state.previousLengths[i] + s) & 15;
            i++;
        } else if (s == rar20::repeatLengthSymbol) {
            // Repeat the previous length 3..6 times; at the very first position there is none,
            // and 0 stands in for it.
            std::uint32_t run = (peekBits() >> 14) + 3;
            skipBits(2);
            for (; run > 0 && i < lengthsToRead; run--, i++)
                lengths[i] = i > 0 ? lengths[i - 1] : 0;
        } else {
            std::uint32_t run;
            if (s == rar20::shortZeroRunSymbol) {
                run = (peekBits() >> 13) + 3;
                skipBits(3);
            } else {
                run = (peekBits() >> 9) + 11;
                skipBits(7);
            }
            for (; run > 0 && i < lengthsToRead; run--, i++)
                lengths[i] = 0;
        }
    }

    if (state.audioMode) {
        for (std::uint32_t channel = 0; channel < state.channelCount; channel++)
            buildDecodeTable(lengths + audioSymbols * channel, tables.audioTables[channel],
                             audioSymbols);
    } else {
        buildDecodeTable(lengths, tables.literalTable, literalSymbols);
        buildDecodeTable(lengths + literalSymbols, tables.distanceTable, distanceSymbols);
        buildDecodeTable(lengths + literalSymbols + distanceSymbols, tables.repeatTable,
                         repeatSymbols);
    }
    std::memcpy(state.previousLengths, lengths, sizeof state.previousLengths);
}

}  // namespace archive
