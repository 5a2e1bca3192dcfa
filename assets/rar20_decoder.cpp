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
bool fastDecoding = true;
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

// Copies a match as if byte by byte, so that a distance below the length repeats the last
// bytes; returns the new window position. Away from the window's end the copy goes in chunks.
// With the source behind the destination: from a source at least a chunk back, a chunk reads
// only bytes already final (the last chunk ends exactly at the match's end, overlapping the one
// before); from a source closer than eight bytes the bytes repeat with the distance's period, so
// after a first stretch of whole periods, at least eight bytes long, chunks copy from that
// stretch's distance. Nothing is written beyond the match: the bytes there are still the
// window's history.
__attribute__((always_inline)) inline std::uint32_t copyMatch(unsigned char* window,
                                                              std::uint32_t position,
                                                              std::uint32_t length,
                                                              std::uint32_t distance)
{
    std::uint32_t source = (position - distance) & windowMask;
    unsigned char* to = window + position;
    const unsigned char* from = window + source;  // distance bytes before `to` on the fast paths
    if (position + length <= windowSize && source < position) {
        if (distance >= 8 && length >= 8) {
            std::uint32_t i = 0;
            for (; i + 8 <= length; i += 8) {
                std::uint64_t chunk;
                std::memcpy(&chunk, from + i, 8);
                std::memcpy(to + i, &chunk, 8);
            }
            if (i < length) {
                std::uint64_t last;
                std::memcpy(&last, from + length - 8, 8);
                std::memcpy(to + length - 8, &last, 8);
            }
            return (position + length) & windowMask;
        }
        if (distance >= 4 && length >= 4 && length < 8) {  // two overlapping halves
            std::uint32_t first, second;
            std::memcpy(&first, from, 4);
            std::memcpy(to, &first, 4);
            std::memcpy(&second, from + length - 4, 4);
            std::memcpy(to + length - 4, &second, 4);
            return (position + length) & windowMask;
        }
        if (distance < 8 && length >= 16) {
            std::uint32_t period = distance * ((8 + distance - 1) / distance);  // 8..14 bytes
            std::uint32_t i = 0;
            for (; i < period; i++)
                to[i] = from[i];
            for (; i + 8 <= length; i += 8) {
                std::uint64_t chunk;
                std::memcpy(&chunk, to + (i - period), 8);
                std::memcpy(to + i, &chunk, 8);
            }
            for (; i < length; i++)
                to[i] = from[i];
            return (position + length) & windowMask;
        }
        for (std::uint32_t i = 0; i < length; i++)
            to[i] = from[i];
        return (position + length) & windowMask;
    }
    if (position + length <= windowSize && source + length <= windowSize && source > position) {
        // The source ahead of the destination (it wrapped behind the window's end): a forward
        // chunk reads only bytes not yet overwritten, but a last chunk overlapping the one before
        // would not, so the tail goes byte by byte.
        std::uint32_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, from + i, 8);
            std::memcpy(to + i, &chunk, 8);
        }
        for (; i < length; i++)
            to[i] = from[i];
        return (position + length) & windowMask;
    }
    // Across the window's end.
    for (std::uint32_t i = 0; i < length; i++)
        window[(position + i) & windowMask] = window[(source + i) & windowMask];
    return (position + length) & windowMask;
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

// The audio predictor, in three parts: the prediction itself, the error sums of the eleven
// alternative predictions, and on every 32nd byte of a channel the weight change they choose.

// The terms bytes add to the error sums, held for up to 32 bytes of one channel: each byte's
// scaled delta and what the alternative predictions add to or subtract from it.
struct AudioErrorBatch {
    std::int32_t e[32], delta1[32], delta2[32], delta3[32], delta4[32], linkDelta[32];
    std::uint32_t count = 0;
};

// Predicts the channel's next byte from `delta` and returns it; `linkDelta` is channelDelta,
// the last byte delta of whichever channel decoded last. The byte's error terms go to `batch`.
inline unsigned char predictAudioByte(AudioChannelState& channel, std::int32_t& linkDelta,
                                      std::uint32_t delta, AudioErrorBatch& batch)
{
    channel.byteCount++;
    channel.delta4 = channel.delta3;
    channel.delta3 = channel.delta2;
    channel.delta2 = channel.lastDelta - channel.delta1;
    channel.delta1 = channel.lastDelta;

    std::int32_t sum = 8 * channel.lastByte + channel.weight1 * channel.delta1 +
                       channel.weight2 * channel.delta2 + channel.weight3 * channel.delta3 +
                       channel.weight4 * channel.delta4 + channel.weight5 * linkDelta;
    std::int32_t prediction = (sum >> 3) & 0xFF;
    std::int32_t out = prediction - std::int32_t(delta);

    std::uint32_t i = batch.count++;
    batch.e[i] = 8 * std::int32_t(std::int8_t(std::uint8_t(delta)));
    batch.delta1[i] = channel.delta1;
    batch.delta2[i] = channel.delta2;
    batch.delta3[i] = channel.delta3;
    batch.delta4[i] = channel.delta4;
    batch.linkDelta[i] = linkDelta;

    channel.lastDelta = linkDelta = std::int8_t(std::uint8_t(out - channel.lastByte));
    channel.lastByte = out;
    return std::uint8_t(out);
}

inline std::uint32_t absolute(std::int32_t value)
{
    return std::uint32_t(value < 0 ? -value : value);
}

// Sums the error terms of the first `count` bytes of a batch into eleven sums, in one pass
// that the compiler can vectorise.
inline void sumAudioErrors(const AudioErrorBatch& batch, std::uint32_t count, std::uint32_t* sums)
{
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0, s9 = 0,
                  s10 = 0;
    for (std::uint32_t i = 0; i < count; i++) {
        std::int32_t e = batch.e[i];
        s0 += absolute(e);
        s1 += absolute(e - batch.delta1[i]);
        s2 += absolute(e + batch.delta1[i]);
        s3 += absolute(e - batch.delta2[i]);
        s4 += absolute(e + batch.delta2[i]);
        s5 += absolute(e - batch.delta3[i]);
        s6 += absolute(e + batch.delta3[i]);
        s7 += absolute(e - batch.delta4[i]);
        s8 += absolute(e + batch.delta4[i]);
        s9 += absolute(e - batch.linkDelta[i]);
        s10 += absolute(e + batch.linkDelta[i]);
    }
    sums[0] += s0, sums[1] += s1, sums[2] += s2, sums[3] += s3, sums[4] += s4, sums[5] += s5;
    sums[6] += s6, sums[7] += s7, sums[8] += s8, sums[9] += s9, sums[10] += s10;
}

// Adds the batch's error terms to the channel's sums and empties it.
inline void addAudioErrors(AudioChannelState& channel, AudioErrorBatch& batch)
{
    if (batch.count == 32)
        sumAudioErrors(batch, 32, channel.errorSums);  // a full batch: a fixed count
    else
        sumAudioErrors(batch, batch.count, channel.errorSums);
    batch.count = 0;
}

// On every 32nd byte of the channel: the smallest error sum (the earliest of equal ones)
// chooses a weight to move by one, and the sums start again.
inline void adaptAudioWeights(AudioChannelState& channel)
{
    if ((channel.byteCount & 31) != 0)
        return;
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

// The bit input of the plain loop: the globals themselves.
struct GlobalBits {
    std::uint32_t decode(DecodeTable& table) { return decodeSymbol(table); }
    std::uint32_t extra(std::uint32_t count) { return readExtraBits(count); }
};

// The bit input of the fast loop: the bit position (inputPos * 8 + inputBit) and the bits from
// there on in locals, so that stores into the window (which may alias any global) do not force
// them back to memory. `bits` holds the next `valid` bits at its top; it is reloaded from the
// buffer when fewer than 16 remain, with eight bytes at the current byte: the refill thresholds
// keep inputPos + 7 inside the buffer as well. A peek gives the same 16 bits as peekBits.
struct LocalBits {
    std::uint32_t bitPos;
    std::uint64_t bits = 0;
    std::uint32_t valid = 0;

    explicit LocalBits(std::uint32_t position) : bitPos(position) { load(); }
    void load()
    {
        std::uint64_t bytes;
        std::memcpy(&bytes, inputBuffer + (bitPos >> 3), 8);
        bits = __builtin_bswap64(bytes) << (bitPos & 7);
        valid = 64 - (bitPos & 7);
    }
    std::uint32_t pos() const { return bitPos >> 3; }
    std::uint32_t peek()
    {
        if (valid < 16)
            load();
        return std::uint32_t(bits >> 48);
    }
    void skip(std::uint32_t count)
    {
        bits <<= count;
        valid -= count;
        bitPos += count;
    }
    std::uint32_t decode(DecodeTable& table)
    {
        std::uint32_t quick = table.quick[peek() >> (16 - quickBits)];
        if (quick != 0) {
            skip(quick & 15);
            return quick >> 4;
        }
        inputPos = bitPos >> 3;
        inputBit = bitPos & 7;
        std::uint32_t symbol = decodeSymbolPlain(table);
        bitPos = inputPos * 8 + inputBit;
        load();
        return symbol;
    }
    std::uint32_t extra(std::uint32_t count)
    {
        if (count == 0)
            return 0;
        std::uint32_t value = peek() >> (16 - count);
        skip(count);
        return value;
    }
};

enum StepResult { stepDone, stepNewTables };

// One step of the decoding loop: decodes a symbol and acts on it, writing at `position` and
// lowering `left` by the bytes written. A table switch is left to the caller.
template <typename Bits>
inline StepResult decodeAudioStep(Bits& bits, unsigned char* window, std::uint32_t& position,
                                  std::int64_t& left)
{
    std::uint32_t s = bits.decode(audioTables[currentChannel]);
    if (s == audioNewTablesSymbol)
        return stepNewTables;
    window[position] = decodeAudioByte(s);
    position = (position + 1) & windowMask;
    if (++currentChannel == channelCount)
        currentChannel = 0;
    left--;
    return stepDone;
}

template <typename Bits>
inline StepResult decodeLzStep(Bits& bits, unsigned char* window, std::uint32_t& position,
                               std::int64_t& left)
{
    std::uint32_t s = bits.decode(literalTable);
    if (s < 256) {
        window[position] = std::uint8_t(s);
        position = (position + 1) & windowMask;
        left--;
    } else if (s >= firstMatchSymbol) {
        std::uint32_t j = s - firstMatchSymbol;
        std::uint32_t length = lengthBases[j] + 3 + bits.extra(lengthExtraBits[j]);
        std::uint32_t d = bits.decode(distanceTable);
        std::uint32_t distance = distanceBases[d] + 1 + bits.extra(distanceExtraBits[d]);
        if (distance >= 0x2000)
            length++;
        if (distance >= 0x40000)
            length++;
        left -= length;
        position = copyMatch(window, position, length, distance);
        recordMatch(length, distance);
    } else if (s == repeatLastSymbol) {
        left -= lastLength;
        position = copyMatch(window, position, lastLength, lastDistance);
        oldDistances[oldDistanceIndex & 3] = lastDistance;
        oldDistanceIndex++;
    } else if (s < firstShortMatchSymbol) {  // 257 is the newest distance, 260 the oldest
        std::uint32_t distance = oldDistances[(oldDistanceIndex - (s - repeatLastSymbol)) & 3];
        std::uint32_t r = bits.decode(repeatTable);
        std::uint32_t length = lengthBases[r] + 2 + bits.extra(lengthExtraBits[r]);
        if (distance >= 0x101)
            length++;
        if (distance >= 0x2000)
            length++;
        if (distance >= 0x40000)
            length++;
        left -= length;
        position = copyMatch(window, position, length, distance);
        recordMatch(length, distance);
    } else if (s < newTablesSymbol) {
        std::uint32_t j = s - firstShortMatchSymbol;
        std::uint32_t distance = shortDistanceBases[j] + 1 + bits.extra(shortDistanceExtraBits[j]);
        left -= 2;
        position = copyMatch(window, position, 2, distance);
        recordMatch(2, distance);
    } else {
        return stepNewTables;
    }
    return stepDone;
}

template <typename Bits>
inline StepResult decodeStep(Bits& bits, unsigned char* window, std::uint32_t& position,
                             std::int64_t& left)
{
    if (audioMode)
        return decodeAudioStep(bits, window, position, left);
    return decodeLzStep(bits, window, position, left);
}

// Runs loop steps for as long as none of the loop's checks could act: the input stays below the
// refill point and short of the end of the packed data, fewer than flushMargin bytes are never
// left before undelivered bytes, and bytes are still due. Returns false when not even the first
// step qualifies; the plain loop then takes it.
bool decodeRun(unsigned char* window)
{
    std::uint32_t inputLimit = mainLoopRefillAt + 1;
    if (packedLeft == 0 && inputTop < inputLimit)
        inputLimit = inputTop;  // below inputTop no bit beyond the packed data has been read
    std::uint32_t room = ((flushPos - windowPos - 1) & windowMask) + 1;
    if (inputPos >= inputLimit || room < flushMargin || bytesLeft < 0)
        return false;
    // Before each step at least flushMargin bytes must remain before the undelivered ones: no
    // more than room - flushMargin bytes may have been written by then.
    std::int64_t leftFloor = bytesLeft - std::int64_t(room - flushMargin);
    if (leftFloor < 0)
        leftFloor = 0;

    LocalBits bits(inputPos * 8 + inputBit);
    std::uint32_t position = windowPos;
    std::int64_t left = bytesLeft;
    StepResult result;
    // Only a table switch changes the mode, and it ends the run.
    if (audioMode) {
        // The channel states in locals as well, and the bytes staged in a local buffer, so that
        // no store into the window comes between them and their registers.
        // The error terms of each channel wait in a batch until its 32nd byte (or the end of
        // the run), where they are summed together.
        AudioChannelState states[maxAudioChannels];
        std::memcpy(states, audioStates, sizeof states);
        AudioErrorBatch pending[maxAudioChannels];
        std::int32_t linkDelta = channelDelta;
        std::uint32_t channel = currentChannel;
        const std::uint32_t channels = channelCount;
        unsigned char staged[256];
        std::uint32_t stagedCount = 0;
        auto unstage = [&] {
            if (position + stagedCount <= windowSize) {
                std::memcpy(window + position, staged, stagedCount);
            } else {
                for (std::uint32_t i = 0; i < stagedCount; i++)
                    window[(position + i) & windowMask] = staged[i];
            }
            position = (position + stagedCount) & windowMask;
            stagedCount = 0;
        };
        result = stepDone;
        do {
            std::uint32_t s = bits.decode(audioTables[channel]);
            if (s == audioNewTablesSymbol) {
                result = stepNewTables;
                break;
            }
            AudioChannelState& state = states[channel];
            staged[stagedCount++] = predictAudioByte(state, linkDelta, s, pending[channel]);
            if ((state.byteCount & 31) == 0) {
                addAudioErrors(state, pending[channel]);
                adaptAudioWeights(state);
            }
            if (++channel == channels)
                channel = 0;
            left--;
            if (stagedCount == sizeof staged)
                unstage();
        } while (bits.pos() < inputLimit && left >= leftFloor);
        unstage();
        for (std::uint32_t c = 0; c < maxAudioChannels; c++)
            addAudioErrors(states[c], pending[c]);
        std::memcpy(audioStates, states, sizeof states);
        channelDelta = linkDelta;
        currentChannel = channel;
    } else {
        do
            result = decodeLzStep(bits, window, position, left);
        while (result == stepDone && bits.pos() < inputLimit && left >= leftFloor);
    }
    inputPos = bits.pos();
    inputBit = bits.bitPos & 7;
    windowPos = position;
    bytesLeft = left;
    if (result == stepNewTables)
        readTables();
    return true;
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
    AudioErrorBatch batch;
    unsigned char out = predictAudioByte(channel, channelDelta, delta, batch);
    addAudioErrors(channel, batch);
    adaptAudioWeights(channel);
    return out;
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

        if (fastDecoding && decodeRun(decodeWindow))
            continue;
        GlobalBits bits;
        if (decodeStep(bits, decodeWindow, windowPos, bytesLeft) == stepNewTables)
            readTables();
    }

    checkTableSwitch();
    flushWindow(decodeWindow);
    return true;
}

}  // namespace archive
