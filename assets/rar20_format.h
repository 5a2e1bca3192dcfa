// The RAR 2.0 compression format, written once for the decoder (assets/rar20_*.cpp) and the
// packer (tools/rarpacker/): alphabet sizes and symbol numbers, the base and extra-bit tables of
// lengths and distances, how far matches are lengthened at long distances, the adaptive audio
// predictor, and the state a decoder carries from one symbol to the next. Whatever the packer
// writes must decode under these rules, so both sides take them from here.
#pragma once

#include <cstdint>
#include <cstring>

namespace rar20 {

// --- Alphabets ------------------------------------------------------------------------------------
constexpr int literalSymbols = 298;    // 0–255 bytes, 256–269 special, 270–297 match lengths
constexpr int distanceSymbols = 48;
constexpr int repeatSymbols = 28;      // lengths after an old-distance symbol
constexpr int lengthCodeSymbols = 19;  // 0–15 length deltas, 16 repeat, 17 and 18 zero runs
constexpr int audioSymbols = 257;      // 0–255 byte deltas, 256 new tables
constexpr int maxAudioChannels = 4;
constexpr int lzTableLengths = literalSymbols + distanceSymbols + repeatSymbols;  // 374
constexpr int maxTableLengths = audioSymbols * maxAudioChannels;                  // 1028
constexpr int maxCodeLength = 15;

// Symbols of the literal table above the bytes.
constexpr std::uint32_t repeatLastSymbol = 256;       // the last match again
constexpr std::uint32_t firstOldDistanceSymbol = 257; // 257–260: 1st to 4th most recent distance
constexpr std::uint32_t firstShortMatchSymbol = 261;  // 261–268: length 2, short distances
constexpr std::uint32_t newTablesSymbol = 269;
constexpr std::uint32_t firstMatchSymbol = 270;       // 270–297: length code, then a distance
constexpr std::uint32_t audioNewTablesSymbol = 256;   // in an audio table

// Code-length symbols of a table header.
constexpr std::uint32_t repeatLengthSymbol = 16;     // previous length 3–6 times (2 extra bits)
constexpr std::uint32_t shortZeroRunSymbol = 17;     // 3–10 zeros (3 extra bits)
constexpr std::uint32_t longZeroRunSymbol = 18;      // 11–138 zeros (7 extra bits)

// --- Window ---------------------------------------------------------------------------------------
constexpr std::uint32_t windowSize = 0x100000;
constexpr std::uint32_t windowMask = windowSize - 1;
constexpr std::uint32_t maxMatchLength = 260;  // 3 + 224 + 31 + the two distance steps

// --- Lengths and distances ------------------------------------------------------------------------
// A value is its code's base plus that many extra bits read after the code.
constexpr std::uint8_t lengthBases[28] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                          24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t lengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                              2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Two codes per power of two up to 0x40000, then one per 0x10000; the largest distance is
// 0xF0000 + 0xFFFF + 1, the whole window.
constexpr std::uint32_t distanceBases[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr std::uint8_t distanceExtraBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                                5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                                11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                                16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr std::uint8_t shortDistanceBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t shortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The lowest length of each match form: what a length code of value 0 stands for.
constexpr std::uint32_t matchMinLength = 3;        // symbols 270–297
constexpr std::uint32_t oldDistanceMinLength = 2;  // symbols 257–260
constexpr std::uint32_t shortMatchLength = 2;      // symbols 261–268

// Far matches are lengthened, as a short match there would not pay: by one from a distance of
// 0x2000 and one more from 0x40000, each threshold counting from the value itself.
inline std::uint32_t matchLengthBonus(std::uint32_t distance)
{
    return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

// An old distance has one more step, from 0x101.
inline std::uint32_t oldDistanceLengthBonus(std::uint32_t distance)
{
    return (distance >= 0x101 ? 1u : 0u) + matchLengthBonus(distance);
}

// --- Audio predictor -------------------------------------------------------------------------------
// One channel of the adaptive linear predictor.
struct AudioChannelState {
    std::int32_t weight1, weight2, weight3, weight4, weight5;  // each within −17..16
    std::int32_t delta1, delta2, delta3, delta4;               // recent deltas of the channel
    std::int32_t lastDelta;         // last byte-to-byte change, as a signed 8-bit value
    std::uint32_t errorSums[11];    // errors of the eleven alternative predictions
    std::uint32_t byteCount;        // bytes of this channel so far
    std::int32_t lastByte;          // only its value modulo 256 counts
};

inline std::int32_t signed8(std::int32_t value)
{
    return std::int8_t(std::uint8_t(value));
}

inline std::uint32_t absolute(std::int32_t value)
{
    return std::uint32_t(value < 0 ? -value : value);
}

// Starts a byte of the channel: counts it, moves its deltas on and returns the prediction
// (0..255). `channelDelta` is the last delta of whichever channel coded last. The sum is a
// signed 32-bit number shifted arithmetically, so negative sums round down.
inline std::int32_t predictAudio(AudioChannelState& channel, std::int32_t channelDelta)
{
    channel.byteCount++;
    channel.delta4 = channel.delta3;
    channel.delta3 = channel.delta2;
    channel.delta2 = channel.lastDelta - channel.delta1;
    channel.delta1 = channel.lastDelta;
    std::int32_t sum = 8 * channel.lastByte + channel.weight1 * channel.delta1 +
                       channel.weight2 * channel.delta2 + channel.weight3 * channel.delta3 +
                       channel.weight4 * channel.delta4 + channel.weight5 * channelDelta;
    return (sum >> 3) & 0xFF;
}

// The error each alternative prediction would have made on a byte whose delta symbol is
// `delta`: index 0 the prediction itself, then each recent delta (and the linked channel's)
// taken off (odd indexes) or added (even ones).
inline void addAudioErrors(AudioChannelState& channel, std::int32_t channelDelta,
                           std::uint32_t delta)
{
    std::int32_t e = 8 * signed8(std::int32_t(delta));
    channel.errorSums[0] += absolute(e);
    channel.errorSums[1] += absolute(e - channel.delta1);
    channel.errorSums[2] += absolute(e + channel.delta1);
    channel.errorSums[3] += absolute(e - channel.delta2);
    channel.errorSums[4] += absolute(e + channel.delta2);
    channel.errorSums[5] += absolute(e - channel.delta3);
    channel.errorSums[6] += absolute(e + channel.delta3);
    channel.errorSums[7] += absolute(e - channel.delta4);
    channel.errorSums[8] += absolute(e + channel.delta4);
    channel.errorSums[9] += absolute(e - channelDelta);
    channel.errorSums[10] += absolute(e + channelDelta);
}

// Ends a byte whose output value is `out`: its change becomes the newest delta of the channel
// and the link to the next channel.
inline void recordAudioByte(AudioChannelState& channel, std::int32_t& channelDelta, std::int32_t out)
{
    channel.lastDelta = channelDelta = signed8(out - channel.lastByte);
    channel.lastByte = out;
}

// On every 32nd byte of a channel the smallest error sum (the earliest of equal ones) moves one
// weight by one step, within −17..16, and the sums start again.
inline void adaptAudioWeights(AudioChannelState& channel)
{
    if ((channel.byteCount & 31) != 0)
        return;
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < 11; i++)
        if (channel.errorSums[i] < channel.errorSums[best])
            best = i;
    std::memset(channel.errorSums, 0, sizeof channel.errorSums);
    if (best == 0)
        return;
    // 1 and 2 move weight1, ... 9 and 10 move weight5; odd lowers, even raises.
    std::int32_t* weights[5] = {&channel.weight1, &channel.weight2, &channel.weight3,
                                &channel.weight4, &channel.weight5};
    std::int32_t& weight = *weights[(best - 1) / 2];
    if (best & 1) {
        if (weight >= -16)
            weight--;
    } else if (weight < 16) {
        weight++;
    }
}

// One whole predictor step for the delta symbol `delta`: the output value, whose low 8 bits
// are the byte.
inline std::int32_t decodeAudioValue(AudioChannelState& channel, std::int32_t& channelDelta,
                                     std::uint32_t delta)
{
    std::int32_t out = predictAudio(channel, channelDelta) - std::int32_t(delta);
    addAudioErrors(channel, channelDelta, delta);
    recordAudioByte(channel, channelDelta, out);
    adaptAudioWeights(channel);
    return out;
}

// --- Decoder state ---------------------------------------------------------------------------------
// What a decoder carries from one symbol to the next and, in a solid archive, from one entry to
// the next, apart from its bit input, its window bytes and its decode tables. The packer keeps
// one to know what the decoder will hold at each point of the stream.
struct DecoderState {
    std::uint32_t windowPos;          // next window position to write
    std::uint32_t flushPos;           // window position up to which bytes are delivered
    std::int64_t bytesLeft;           // bytes of the entry still to decode, minus one
    std::uint32_t oldDistances[4];    // ring of the last four match distances
    std::uint32_t oldDistanceIndex;   // distances pushed; the next goes to index AND 3
    std::uint32_t lastDistance;       // of the last match (symbol 256 changes neither)
    std::uint32_t lastLength;
    std::int32_t channelDelta;        // last byte delta of whichever audio channel decoded last
    AudioChannelState audioStates[maxAudioChannels];
    bool audioMode;                   // the current block is audio-coded
    std::uint32_t channelCount;       // 1..4, audio channels of the current audio block
    std::uint32_t currentChannel;     // audio channel of the next byte
    unsigned char previousLengths[maxTableLengths];  // lengths of the last table header

    // A match other than symbol 256: its distance joins the history.
    void recordMatch(std::uint32_t length, std::uint32_t distance)
    {
        oldDistances[oldDistanceIndex & 3] = distance;
        oldDistanceIndex++;
        lastDistance = distance;
        lastLength = length;
    }
    // Symbol 256: the last distance is pushed again, the last match stays.
    void repeatLastMatch()
    {
        oldDistances[oldDistanceIndex & 3] = lastDistance;
        oldDistanceIndex++;
    }
    // The distance that old-distance symbol `symbol` (257–260) selects; 257 is the newest.
    std::uint32_t oldDistance(std::uint32_t symbol) const
    {
        return oldDistances[(oldDistanceIndex - (symbol - repeatLastSymbol)) & 3];
    }
    // What the reset of an entry not flagged solid clears: everything but the mode, the
    // channel count and the tables, which the table header that follows sets.
    void reset()
    {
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
    }
};

}  // namespace rar20
