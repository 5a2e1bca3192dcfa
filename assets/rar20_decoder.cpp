// RAR 2.0 decoder, upper half: the decoding loop over the 1 MiB window (literals, LZ77 matches
// with a four-entry distance history, table switches), the adaptive audio predictor, delivery
// of the wanted entry's bytes to the reader's output, and the look-ahead after an entry.
// Relies on the format rules of rar20_format.h, the bit input and tables of rar20_input.cpp and
// the reader of archive.cpp.
#include <cstring>

#include "assets/archive_internal.h"
#include "assets/assetfiles.h"

namespace archive {

bool fastDecoding = true;

namespace {

using namespace rar20;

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

// After the last symbol of an entry a table switch may already follow in the stream; applying
// it now gives a following solid entry the right tables.
void checkTableSwitch()
{
    const BitInput& in = reader.input;
    if (in.inputTop < in.inputPos + 5)
        return;
    if (decoder.audioMode) {
        if (decodeSymbol(tables.audioTables[decoder.currentChannel]) == audioNewTablesSymbol)
            readTables();
    } else if (decodeSymbol(tables.literalTable) == newTablesSymbol) {
        readTables();
    }
}

// Every byte written since the last reset lies between flushPos and windowPos: after a full
// reset the window fills from 0 upward, and a span that wraps has covered all of it.
inline void markWindowWritten()
{
    if (decoder.windowPos < decoder.flushPos)
        reader.windowDirtyEnd = windowSize;
    else if (decoder.windowPos > reader.windowDirtyEnd)
        reader.windowDirtyEnd = decoder.windowPos;
}

// True once the bit input has consumed more than the packed data holds.
inline bool inputExhausted()
{
    const BitInput& in = reader.input;
    return reader.packedLeft == 0 && in.inputPos * 8 + in.inputBit > in.inputTop * 8;
}

// The fast loop's audio bytes: the prediction as rar20_format.h gives it, with the error terms
// held back for up to 32 bytes of one channel and summed together on its 32nd byte (or at the
// end of the run), in one pass that the compiler can vectorise.
struct AudioErrorBatch {
    std::int32_t e[32], delta1[32], delta2[32], delta3[32], delta4[32], linkDelta[32];
    std::uint32_t count = 0;
};

inline unsigned char predictAudioByte(AudioChannelState& channel, std::int32_t& linkDelta,
                                      std::uint32_t delta, AudioErrorBatch& batch)
{
    std::int32_t out = predictAudio(channel, linkDelta) - std::int32_t(delta);
    std::uint32_t i = batch.count++;
    batch.e[i] = 8 * signed8(std::int32_t(delta));
    batch.delta1[i] = channel.delta1;
    batch.delta2[i] = channel.delta2;
    batch.delta3[i] = channel.delta3;
    batch.delta4[i] = channel.delta4;
    batch.linkDelta[i] = linkDelta;
    recordAudioByte(channel, linkDelta, out);
    return std::uint8_t(out);
}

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
inline void addAudioErrorBatch(AudioChannelState& channel, AudioErrorBatch& batch)
{
    if (batch.count == 32)
        sumAudioErrors(batch, 32, channel.errorSums);  // a full batch: a fixed count
    else
        sumAudioErrors(batch, batch.count, channel.errorSums);
    batch.count = 0;
}

// The bit input of the plain loop: the reader's own.
struct ReaderBits {
    std::uint32_t decode(const DecodeTable& table) { return decodeSymbol(table); }
    std::uint32_t extra(std::uint32_t count) { return readExtraBits(count); }
};

// The bit input of the fast loop: the bit position (inputPos * 8 + inputBit) and the bits from
// there on in locals, so that stores into the window (which may alias any global) do not force
// them back to memory. `bits` holds the next `valid` bits at its top; it is reloaded from the
// buffer when fewer than 16 remain, with eight bytes at the current byte: the refill thresholds
// keep inputPos + 7 inside the buffer as well. A peek gives the same 16 bits as peekBits.
struct LocalBits {
    const unsigned char* buffer;
    std::uint32_t bitPos;
    std::uint64_t bits = 0;
    std::uint32_t valid = 0;

    explicit LocalBits(const BitInput& in)
        : buffer(in.inputBuffer), bitPos(in.inputPos * 8 + in.inputBit)
    {
        load();
    }
    void load()
    {
        std::uint64_t bytes;
        std::memcpy(&bytes, buffer + (bitPos >> 3), 8);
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
    void store(BitInput& in) const
    {
        in.inputPos = bitPos >> 3;
        in.inputBit = bitPos & 7;
    }
    std::uint32_t decode(const DecodeTable& table)
    {
        std::uint32_t quick = table.quick[peek() >> (16 - quickBits)];
        if (quick != 0) {
            skip(quick & 15);
            return quick >> 4;
        }
        store(reader.input);
        std::uint32_t symbol = decodeSymbolPlain(table);
        bitPos = reader.input.inputPos * 8 + reader.input.inputBit;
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
    std::uint32_t s = bits.decode(tables.audioTables[decoder.currentChannel]);
    if (s == audioNewTablesSymbol)
        return stepNewTables;
    window[position] = decodeAudioByte(s);
    position = (position + 1) & windowMask;
    if (++decoder.currentChannel == decoder.channelCount)
        decoder.currentChannel = 0;
    left--;
    return stepDone;
}

template <typename Bits>
inline StepResult decodeLzStep(Bits& bits, unsigned char* window, std::uint32_t& position,
                               std::int64_t& left)
{
    rar20::DecoderState& state = decoder;
    std::uint32_t s = bits.decode(tables.literalTable);
    if (s < 256) {
        window[position] = std::uint8_t(s);
        position = (position + 1) & windowMask;
        left--;
    } else if (s >= firstMatchSymbol) {
        // The length's extra bits come before the distance symbol.
        std::uint32_t j = s - firstMatchSymbol;
        std::uint32_t length = lengthBases[j] + matchMinLength + bits.extra(lengthExtraBits[j]);
        std::uint32_t d = bits.decode(tables.distanceTable);
        std::uint32_t distance = distanceBases[d] + 1 + bits.extra(distanceExtraBits[d]);
        length += matchLengthBonus(distance);
        left -= length;
        position = copyMatch(window, position, length, distance);
        state.recordMatch(length, distance);
    } else if (s == repeatLastSymbol) {
        left -= state.lastLength;
        position = copyMatch(window, position, state.lastLength, state.lastDistance);
        state.repeatLastMatch();
    } else if (s < firstShortMatchSymbol) {
        // The distance comes from the history before the length symbol is read.
        std::uint32_t distance = state.oldDistance(s);
        std::uint32_t r = bits.decode(tables.repeatTable);
        std::uint32_t length = lengthBases[r] + oldDistanceMinLength + bits.extra(lengthExtraBits[r]);
        length += oldDistanceLengthBonus(distance);
        left -= length;
        position = copyMatch(window, position, length, distance);
        state.recordMatch(length, distance);
    } else if (s < newTablesSymbol) {
        std::uint32_t j = s - firstShortMatchSymbol;
        std::uint32_t distance = shortDistanceBases[j] + 1 + bits.extra(shortDistanceExtraBits[j]);
        left -= shortMatchLength;
        position = copyMatch(window, position, shortMatchLength, distance);
        state.recordMatch(shortMatchLength, distance);
    } else {
        return stepNewTables;
    }
    return stepDone;
}

template <typename Bits>
inline StepResult decodeStep(Bits& bits, unsigned char* window, std::uint32_t& position,
                             std::int64_t& left)
{
    if (decoder.audioMode)
        return decodeAudioStep(bits, window, position, left);
    return decodeLzStep(bits, window, position, left);
}

// The audio steps of a run, for a block of `Channels` channels. The channel states stay in
// locals, and the bytes are staged in a local buffer, so that no store into the window comes
// between them and their registers; with the channel count fixed, each byte of a group of
// `Channels` has its channel known at compile time. The error terms of each channel wait in a
// batch until its 32nd byte (or the end of the run), where they are summed together.
template <std::uint32_t Channels>
StepResult decodeAudioRun(LocalBits& bits, unsigned char* window, std::uint32_t& position,
                          std::int64_t& left, std::uint32_t inputLimit, std::int64_t leftFloor)
{
    rar20::DecoderState& state = decoder;
    AudioChannelState states[Channels];
    std::memcpy(states, state.audioStates, sizeof states);
    AudioErrorBatch pending[Channels];
    std::int32_t linkDelta = state.channelDelta;
    std::uint32_t channel = state.currentChannel;
    std::int64_t bytesLeft = left;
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
    StepResult result = stepDone;
    bool running = true;
    while (running) {
#pragma GCC unroll 4
        for (std::uint32_t c = 0; c < Channels; c++) {
            if (c != channel)
                continue;  // only in the first group, when it starts inside
            std::uint32_t s = bits.decode(tables.audioTables[c]);
            if (s == audioNewTablesSymbol) {
                result = stepNewTables;
                running = false;
                break;
            }
            AudioChannelState& channelState = states[c];
            staged[stagedCount++] = predictAudioByte(channelState, linkDelta, s, pending[c]);
            if ((channelState.byteCount & 31) == 0) {
                addAudioErrorBatch(channelState, pending[c]);
                adaptAudioWeights(channelState);
            }
            channel = c + 1 == Channels ? 0 : c + 1;
            bytesLeft--;
            if (stagedCount == sizeof staged)
                unstage();
            if (bits.pos() >= inputLimit || bytesLeft < leftFloor) {
                running = false;
                break;
            }
        }
    }
    unstage();
    for (std::uint32_t c = 0; c < Channels; c++)
        addAudioErrorBatch(states[c], pending[c]);
    std::memcpy(state.audioStates, states, sizeof states);
    state.channelDelta = linkDelta;
    state.currentChannel = channel;
    left = bytesLeft;
    return result;
}

// Runs loop steps for as long as none of the loop's checks could act: the input stays below the
// refill point and short of the end of the packed data, fewer than flushMargin bytes are never
// left before undelivered bytes, and bytes are still due. Returns false when not even the first
// step qualifies; the plain loop then takes it.
bool decodeRun(unsigned char* window)
{
    rar20::DecoderState& state = decoder;
    BitInput& in = reader.input;
    std::uint32_t inputLimit = mainLoopRefillAt + 1;
    if (reader.packedLeft == 0 && in.inputTop < inputLimit)
        inputLimit = in.inputTop;  // below inputTop no bit beyond the packed data has been read
    std::uint32_t room = ((state.flushPos - state.windowPos - 1) & windowMask) + 1;
    if (in.inputPos >= inputLimit || room < flushMargin || state.bytesLeft < 0)
        return false;
    // Before each step at least flushMargin bytes must remain before the undelivered ones: no
    // more than room - flushMargin bytes may have been written by then.
    std::int64_t leftFloor = state.bytesLeft - std::int64_t(room - flushMargin);
    if (leftFloor < 0)
        leftFloor = 0;

    LocalBits bits(in);
    std::uint32_t position = state.windowPos;
    std::int64_t left = state.bytesLeft;
    StepResult result;
    // Only a table switch changes the mode, and it ends the run.
    if (state.audioMode) {
        switch (state.channelCount) {
        case 1: result = decodeAudioRun<1>(bits, window, position, left, inputLimit, leftFloor); break;
        case 2: result = decodeAudioRun<2>(bits, window, position, left, inputLimit, leftFloor); break;
        case 3: result = decodeAudioRun<3>(bits, window, position, left, inputLimit, leftFloor); break;
        default: result = decodeAudioRun<4>(bits, window, position, left, inputLimit, leftFloor); break;
        }
    } else {
        do
            result = decodeLzStep(bits, window, position, left);
        while (result == stepDone && bits.pos() < inputLimit && left >= leftFloor);
    }
    bits.store(in);
    state.windowPos = position;
    state.bytesLeft = left;
    if (result == stepNewTables)
        readTables();
    return true;
}

}  // namespace

void resetDecoder(bool fresh)
{
    reader.input.inputBit = 0;
    reader.input.inputPos = 0;
    if (!fresh)
        return;
    decoder.reset();
    std::memset(reader.decodeWindow, 0, reader.windowDirtyEnd);
    reader.windowDirtyEnd = 0;
}

bool flushWindow()
{
    rar20::DecoderState& state = decoder;
    markWindowWritten();
    bool delivered = true;
    if (reader.isWanted) {
        const unsigned char* window = reader.decodeWindow;
        unsigned char* output = reader.outputBuffer + reader.outputSize;
        std::uint32_t count = (state.windowPos - state.flushPos) & windowMask;
        if (std::uint64_t(reader.outputSize) + count > reader.currentHeader.unpackedSize) {
            delivered = false;  // the last match ran past the entry: refuse the whole delivery
        } else if (state.windowPos >= state.flushPos) {
            std::memcpy(output, window + state.flushPos, count);
            reader.outputSize += count;
        } else {
            std::uint32_t tail = windowSize - state.flushPos;
            std::memcpy(output, window + state.flushPos, tail);
            std::memcpy(output + tail, window, state.windowPos);
            reader.outputSize += count;
        }
    }
    state.flushPos = state.windowPos;
    return delivered;
}

unsigned char decodeAudioByte(std::uint32_t delta)
{
    AudioChannelState& channel = decoder.audioStates[decoder.currentChannel];
    return std::uint8_t(decodeAudioValue(channel, decoder.channelDelta, delta));
}

ArchiveStatus decodeEntry(bool fresh)
{
    rar20::DecoderState& state = decoder;
    unsigned char* window = reader.decodeWindow;
    resetDecoder(fresh);
    refillInput(true);
    if (fresh)
        readTables();

    bool overrun = false;
    // A long entry (a crafted solid archive can take a minute) is left off when the program is
    // to end, so that Escape or a signal ends a start-up within moments. Asked once per pass of
    // this loop, about one input buffer of packed data each: a few hundred times for the show's
    // archive, more often than every tenth of a second on the slowest stream.
    state.bytesLeft = std::int64_t(reader.currentHeader.unpackedSize) - 1;
    while (state.bytesLeft >= 0) {
        if (loadingStopped()) {
            markWindowWritten();
            return archiveStopped;
        }
        state.windowPos &= windowMask;
        if (reader.input.inputPos > std::uint32_t(mainLoopRefillAt))
            refillInput(false);
        if (inputExhausted()) {
            markWindowWritten();
            return archiveCorrupt;
        }
        // Fewer than flushMargin bytes before undelivered bytes would be overwritten.
        if (((state.flushPos - state.windowPos) & windowMask) < flushMargin &&
            state.flushPos != state.windowPos && !flushWindow()) {
            overrun = true;
            state.bytesLeft = -1;  // ends the loop after this step, as the delivery is refused
        }

        if (fastDecoding && decodeRun(window))
            continue;
        ReaderBits bits;
        if (decodeStep(bits, window, state.windowPos, state.bytesLeft) == stepNewTables)
            readTables();
    }

    checkTableSwitch();
    if (!flushWindow())
        overrun = true;
    return overrun ? archiveOverrun : archiveOk;
}

}  // namespace archive
