// RAR 2.0 decoder, upper half: the decoding loop over the 1 MiB window (literals, LZ77 matches
// with a four-entry distance history, table switches), the adaptive audio predictor, delivery
// of the wanted entry's bytes to outputBuffer, and the look-ahead after an entry.
// Relies on the bit input and tables of rar20_input.cpp and the reader state of archive.cpp.
#include <cstring>

#include "assets/archive_internal.h"

namespace archive {

std::uint32_t windowPos;
std::uint32_t flushPos;
std::uint32_t windowDirtyEnd;
std::int64_t bytesLeft;
std::uint32_t oldDistances[4];
std::uint32_t oldDistanceIndex;
std::uint32_t lastDistance;
std::uint32_t lastLength;
std::int32_t channelDelta;
AudioChannelState audioStates[maxAudioChannels];

namespace {

const std::uint8_t lengthBases[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const std::uint8_t lengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const std::uint32_t distanceBases[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
const std::uint8_t distanceExtraBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                            5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                            11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                            16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const std::uint8_t shortDistanceBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const std::uint8_t shortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

constexpr std::uint32_t repeatLastSymbol = 256;
constexpr std::uint32_t firstShortMatchSymbol = 261;
constexpr std::uint32_t newTablesSymbol = 269;
constexpr std::uint32_t firstMatchSymbol = 270;
constexpr std::uint32_t audioNewTablesSymbol = 256;

// Copies a match byte by byte, so that a distance below the length repeats the last bytes.
inline void copyMatch(unsigned char* window, std::uint32_t length, std::uint32_t distance)
{
    std::uint32_t source = (windowPos - distance) & windowMask;
    if (windowPos + length <= windowSize && source + length <= windowSize) {
        unsigned char* to = window + windowPos;
        const unsigned char* from = window + source;
        for (std::uint32_t i = 0; i < length; i++)
            to[i] = from[i];
    } else {
        for (std::uint32_t i = 0; i < length; i++)
            window[(windowPos + i) & windowMask] = window[(source + i) & windowMask];
    }
    windowPos = (windowPos + length) & windowMask;
}

inline void recordMatch(std::uint32_t length, std::uint32_t distance)
{
    oldDistances[oldDistanceIndex & 3] = distance;
    oldDistanceIndex++;
    lastDistance = distance;
    lastLength = length;
}

// After the last symbol of an entry a table switch may already follow in the stream; applying
// it now gives a following solid entry the right tables.
void checkTableSwitch()
{
    if (inputTop < inputPos + 5)
        return;
    if (audioMode) {
        if (decodeSymbol(audioTables[currentChannel]) == audioNewTablesSymbol)
            readTables();
    } else if (decodeSymbol(literalTable) == newTablesSymbol) {
        readTables();
    }
}

// Every byte written since the last reset lies between flushPos and windowPos: after a full
// reset the window fills from 0 upward, and a span that wraps has covered all of it.
inline void markWindowWritten()
{
    if (windowPos < flushPos)
        windowDirtyEnd = windowSize;
    else if (windowPos > windowDirtyEnd)
        windowDirtyEnd = windowPos;
}

// True once the bit input has consumed more than the packed data holds.
inline bool inputExhausted()
{
    return packedLeft == 0 && inputPos * 8 + inputBit > inputTop * 8;
}

}  // namespace

void resetDecoder(unsigned char* decodeWindow, bool fresh)
{
    inputBit = 0;
    inputPos = 0;
    if (!fresh)
        return;
    currentChannel = 0;
    channelDelta = 0;
    std::memset(audioStates, 0, sizeof audioStates);
    std::memset(oldDistances, 0, sizeof oldDistances);
    std::memset(previousLengths, 0, sizeof previousLengths);
    oldDistanceIndex = 0;
    lastDistance = 0;
    lastLength = 0;
    windowPos = 0;
    flushPos = 0;
    std::memset(decodeWindow, 0, windowDirtyEnd);
    windowDirtyEnd = 0;
}

void flushWindow(unsigned char* decodeWindow)
{
    markWindowWritten();
    if (!isWanted) {
        flushPos = windowPos;
        return;
    }
    std::uint32_t count = (windowPos - flushPos) & windowMask;
    if (std::uint64_t(outputSize) + count > currentHeader.unpackedSize) {
        bytesLeft = -1;  // the last match ran past the entry: refuse the whole delivery
    } else if (windowPos >= flushPos) {
        std::memcpy(outputBuffer + outputSize, decodeWindow + flushPos, count);
        outputSize += count;
    } else {
        std::uint32_t tail = windowSize - flushPos;
        std::memcpy(outputBuffer + outputSize, decodeWindow + flushPos, tail);
        std::memcpy(outputBuffer + outputSize + tail, decodeWindow, windowPos);
        outputSize += count;
    }
    flushPos = windowPos;
}

unsigned char decodeAudioByte(std::uint32_t delta)
{
    AudioChannelState& channel = audioStates[currentChannel];
    channel.byteCount++;
    channel.delta4 = channel.delta3;
    channel.delta3 = channel.delta2;
    channel.delta2 = channel.lastDelta - channel.delta1;
    channel.delta1 = channel.lastDelta;

    std::int32_t sum = 8 * channel.lastByte + channel.weight1 * channel.delta1 +
                       channel.weight2 * channel.delta2 + channel.weight3 * channel.delta3 +
                       channel.weight4 * channel.delta4 + channel.weight5 * channelDelta;
    std::int32_t prediction = (sum >> 3) & 0xFF;
    std::int32_t out = prediction - std::int32_t(delta);

    std::int32_t e = 8 * std::int32_t(std::int8_t(std::uint8_t(delta)));
    auto distance = [](std::int32_t value) { return std::uint32_t(value < 0 ? -value : value); };
    channel.errorSums[0] += distance(e);
    channel.errorSums[1] += distance(e - channel.delta1);
    channel.errorSums[2] += distance(e + channel.delta1);
    channel.errorSums[3] += distance(e - channel.delta2);
    channel.errorSums[4] += distance(e + channel.delta2);
    channel.errorSums[5] += distance(e - channel.delta3);
    channel.errorSums[6] += distance(e + channel.delta3);
    channel.errorSums[7] += distance(e - channel.delta4);
    channel.errorSums[8] += distance(e + channel.delta4);
    channel.errorSums[9] += distance(e - channelDelta);
    channel.errorSums[10] += distance(e + channelDelta);

    channel.lastDelta = channelDelta = std::int8_t(std::uint8_t(out - channel.lastByte));
    channel.lastByte = out;

    if ((channel.byteCount & 31) == 0) {
        std::uint32_t best = 0;
        for (std::uint32_t i = 1; i < 11; i++)
            if (channel.errorSums[i] < channel.errorSums[best])
                best = i;
        std::memset(channel.errorSums, 0, sizeof channel.errorSums);
        // Odd indexes lower a weight, even ones raise it: 1, 2 -> weight1 ... 9, 10 -> weight5.
        std::int32_t* weights[5] = {&channel.weight1, &channel.weight2, &channel.weight3,
                                    &channel.weight4, &channel.weight5};
        if (best != 0) {
            std::int32_t& weight = *weights[(best - 1) / 2];
            if (best & 1) {
                if (weight >= -16)
                    weight--;
            } else if (weight < 16) {
                weight++;
            }
        }
    }
    return std::uint8_t(out);
}

bool decodeEntry(unsigned char* decodeWindow, bool fresh)
{
    resetDecoder(decodeWindow, fresh);
    refillInput(true);
    if (fresh)
        readTables();

    bytesLeft = std::int64_t(currentHeader.unpackedSize) - 1;
    while (bytesLeft >= 0) {
        windowPos &= windowMask;
        if (inputPos > std::uint32_t(mainLoopRefillAt))
            refillInput(false);
        if (inputExhausted()) {
            markWindowWritten();
            return false;
        }
        // Fewer than flushMargin bytes before undelivered bytes would be overwritten.
        if (((flushPos - windowPos) & windowMask) < flushMargin && flushPos != windowPos)
            flushWindow(decodeWindow);

        if (audioMode) {
            std::uint32_t s = decodeSymbol(audioTables[currentChannel]);
            if (s == audioNewTablesSymbol) {
                readTables();
                continue;
            }
            decodeWindow[windowPos] = decodeAudioByte(s);
            windowPos = (windowPos + 1) & windowMask;
            if (++currentChannel == channelCount)
                currentChannel = 0;
            bytesLeft--;
            continue;
        }

        std::uint32_t s = decodeSymbol(literalTable);
        if (s < 256) {
            decodeWindow[windowPos] = std::uint8_t(s);
            windowPos = (windowPos + 1) & windowMask;
            bytesLeft--;
        } else if (s >= firstMatchSymbol) {
            std::uint32_t j = s - firstMatchSymbol;
            std::uint32_t length = lengthBases[j] + 3 + readExtraBits(lengthExtraBits[j]);
            std::uint32_t d = decodeSymbol(distanceTable);
            std::uint32_t distance = distanceBases[d] + 1 + readExtraBits(distanceExtraBits[d]);
            if (distance >= 0x2000)
                length++;
            if (distance >= 0x40000)
                length++;
            bytesLeft -= length;
            copyMatch(decodeWindow, length, distance);
            recordMatch(length, distance);
        } else if (s == repeatLastSymbol) {
            bytesLeft -= lastLength;
            copyMatch(decodeWindow, lastLength, lastDistance);
            oldDistances[oldDistanceIndex & 3] = lastDistance;
            oldDistanceIndex++;
        } else if (s < firstShortMatchSymbol) {  // 257 is the newest distance, 260 the oldest
            std::uint32_t distance = oldDistances[(oldDistanceIndex - (s - repeatLastSymbol)) & 3];
            std::uint32_t r = decodeSymbol(repeatTable);
            std::uint32_t length = lengthBases[r] + 2 + readExtraBits(lengthExtraBits[r]);
            if (distance >= 0x101)
                length++;
            if (distance >= 0x2000)
                length++;
            if (distance >= 0x40000)
                length++;
            bytesLeft -= length;
            copyMatch(decodeWindow, length, distance);
            recordMatch(length, distance);
        } else if (s < newTablesSymbol) {
            std::uint32_t j = s - firstShortMatchSymbol;
            std::uint32_t distance =
                shortDistanceBases[j] + 1 + readExtraBits(shortDistanceExtraBits[j]);
            bytesLeft -= 2;
            copyMatch(decodeWindow, 2, distance);
            recordMatch(2, distance);
        } else {
            readTables();
        }
    }

    checkTableSwitch();
    flushWindow(decodeWindow);
    return true;
}

}  // namespace archive
