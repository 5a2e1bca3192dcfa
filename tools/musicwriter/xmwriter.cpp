// Extended Module writer. The layout is the one FastTracker 2 v1.04 saves, field by field, so that
// players switch on that tracker's playback behaviour:
//   header (60 bytes + 276 counted from offset 60: song fields and the 256-entry order table),
//   patterns (9-byte header, packed cells), instruments (263-byte header when it has samples,
//   33 bytes when it has none, as FT2 saves them), each followed by its 40-byte sample headers and then their
//   delta-coded 16-bit data.
// Names are padded with spaces, never NULs, and every length and loop bound is in bytes.
// All fields are written little-endian, byte by byte.
#include "tools/musicwriter/xmwriter.h"

#include <cstddef>

namespace {

// Header fields.
const char xmSignature[] = "Extended Module: ";  // 17 bytes
const char xmTrackerName[] = "FastTracker v2.00   ";  // 20 bytes, space-padded as FT2 writes it
constexpr std::size_t xmSongNameSize = 20;
constexpr std::uint8_t xmHeaderMarker = 0x1A;
constexpr std::uint16_t xmVersion = 0x0104;
constexpr std::uint32_t xmHeaderSize = 276;  // from offset 60: 20 bytes of fields + order table
constexpr std::size_t xmOrderTableSize = 256;
constexpr std::uint16_t xmLinearFrequencyFlag = 1;

// Pattern fields.
constexpr std::uint32_t xmPatternHeaderSize = 9;
constexpr std::uint8_t xmPackedCell = 0x80;
constexpr std::uint8_t xmPackNote = 0x01, xmPackInstrument = 0x02, xmPackVolume = 0x04,
                       xmPackEffect = 0x08, xmPackParameter = 0x10;

// Instrument and sample fields.
constexpr std::uint32_t xmInstrumentHeaderSize = 263;       // with samples
constexpr std::uint32_t xmEmptyInstrumentHeaderSize = 33;  // up to the sample header size
constexpr std::uint32_t xmSampleHeaderSize = 40;
constexpr std::size_t xmInstrumentNameSize = 22;
constexpr std::size_t xmSampleNameSize = 22;
constexpr std::size_t xmEnvelopePoints = 12;
constexpr std::size_t xmInstrumentReservedSize = 22;
constexpr std::uint8_t xmEnvelopeOn = 1, xmEnvelopeSustain = 2, xmEnvelopeLoop = 4;
constexpr std::uint8_t xmLoopForward = 1, xmLoopPingPong = 2, xmSample16Bit = 0x10;

// Limits of the format (and of FastTracker 2, whose behaviour players imitate).
constexpr int xmMaxChannels = 32;
constexpr std::size_t xmMaxPatterns = 256;
constexpr int xmMaxRows = 256;
constexpr std::size_t xmMaxInstruments = 128;
constexpr std::size_t xmMaxSamplesPerInstrument = 16;
constexpr int xmMinSpeed = 1, xmMaxSpeed = 31;
constexpr int xmMinBpm = 32, xmMaxBpm = 255;
constexpr std::uint8_t xmMaxNote = 97;  // 97 = key off
constexpr std::uint8_t xmMaxVolume = 64;
constexpr std::uint64_t xmMaxSampleBytes = 0xFFFFFFFFu;

using Bytes = std::vector<unsigned char>;

void put8(Bytes& out, std::uint8_t value)
{
    out.push_back(value);
}

void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

void putText(Bytes& out, const char* text, std::size_t size)
{
    out.insert(out.end(), text, text + size);
}

// A name field: the first `size` characters, padded with spaces.
void putName(Bytes& out, const std::string& name, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : ' ');
}

void patch16(Bytes& out, std::size_t offset, std::uint16_t value)
{
    out[offset] = static_cast<unsigned char>(value & 0xFF);
    out[offset + 1] = static_cast<unsigned char>(value >> 8);
}

bool envelopeFits(const XmEnvelope& envelope)
{
    const std::size_t count = envelope.points.size();
    if (count > xmEnvelopePoints)
        return false;
    if (envelope.sustain && envelope.sustainPoint >= count)
        return false;
    if (envelope.loop && (envelope.loopStart > envelope.loopEnd || envelope.loopEnd >= count))
        return false;
    return true;
}

bool sampleFits(const XmSample& sample)
{
    const std::uint64_t length = sample.data.size();
    if (length * 2 > xmMaxSampleBytes)
        return false;
    if (sample.volume > xmMaxVolume)
        return false;
    if (sample.loopLength > 0 &&
        std::uint64_t(sample.loopStart) + sample.loopLength > length)
        return false;
    return true;
}

bool instrumentFits(const XmInstrument& instrument)
{
    if (instrument.samples.size() > xmMaxSamplesPerInstrument)
        return false;
    for (const XmSample& sample : instrument.samples)
        if (!sampleFits(sample))
            return false;
    if (!instrument.samples.empty())
        for (std::uint8_t index : instrument.noteToSample)
            if (index >= instrument.samples.size())
                return false;
    return envelopeFits(instrument.volumeEnvelope) && envelopeFits(instrument.panningEnvelope);
}

// Everything the file cannot hold, or that would make a file players misread.
bool moduleFits(const XmModule& module)
{
    if (module.channels < 2 || module.channels > xmMaxChannels || module.channels % 2 != 0)
        return false;
    if (module.orders.empty() || module.orders.size() > xmOrderTableSize)
        return false;
    if (module.restartPosition < 0 || std::size_t(module.restartPosition) >= module.orders.size())
        return false;
    if (module.defaultSpeed < xmMinSpeed || module.defaultSpeed > xmMaxSpeed)
        return false;
    if (module.defaultBpm < xmMinBpm || module.defaultBpm > xmMaxBpm)
        return false;
    if (module.patterns.empty() || module.patterns.size() > xmMaxPatterns)
        return false;
    if (module.instruments.size() > xmMaxInstruments)
        return false;
    for (std::uint8_t order : module.orders)
        if (order >= module.patterns.size())
            return false;
    for (const XmPattern& pattern : module.patterns) {
        if (pattern.rows < 1 || pattern.rows > xmMaxRows)
            return false;
        if (pattern.cells.size() != std::size_t(pattern.rows) * std::size_t(module.channels))
            return false;
        for (const XmCell& cell : pattern.cells)
            if (cell.note > xmMaxNote || cell.instrument > xmMaxInstruments)
                return false;
    }
    for (const XmInstrument& instrument : module.instruments)
        if (!instrumentFits(instrument))
            return false;
    return true;
}

void putHeader(Bytes& out, const XmModule& module)
{
    putText(out, xmSignature, sizeof xmSignature - 1);
    putName(out, module.name, xmSongNameSize);
    put8(out, xmHeaderMarker);
    putText(out, xmTrackerName, sizeof xmTrackerName - 1);
    put16(out, xmVersion);
    put32(out, xmHeaderSize);
    put16(out, static_cast<std::uint16_t>(module.orders.size()));
    put16(out, static_cast<std::uint16_t>(module.restartPosition));
    put16(out, static_cast<std::uint16_t>(module.channels));
    put16(out, static_cast<std::uint16_t>(module.patterns.size()));
    put16(out, static_cast<std::uint16_t>(module.instruments.size()));
    put16(out, module.linearFrequencies ? xmLinearFrequencyFlag : 0);
    put16(out, static_cast<std::uint16_t>(module.defaultSpeed));
    put16(out, static_cast<std::uint16_t>(module.defaultBpm));
    for (std::size_t i = 0; i < xmOrderTableSize; ++i)
        put8(out, i < module.orders.size() ? module.orders[i] : 0);
}

// A cell is a mask byte (0x80 plus one bit per field present) followed by the fields present.
void putCell(Bytes& out, const XmCell& cell)
{
    std::uint8_t mask = 0;
    if (cell.note != 0) mask |= xmPackNote;
    if (cell.instrument != 0) mask |= xmPackInstrument;
    if (cell.volume != 0) mask |= xmPackVolume;
    if (cell.effect != 0) mask |= xmPackEffect;
    if (cell.parameter != 0) mask |= xmPackParameter;
    put8(out, xmPackedCell | mask);
    if (mask & xmPackNote) put8(out, cell.note);
    if (mask & xmPackInstrument) put8(out, cell.instrument);
    if (mask & xmPackVolume) put8(out, cell.volume);
    if (mask & xmPackEffect) put8(out, cell.effect);
    if (mask & xmPackParameter) put8(out, cell.parameter);
}

// At most 256 rows × 32 channels × 6 bytes: the packed size always fits its 16-bit field.
void putPattern(Bytes& out, const XmPattern& pattern)
{
    put32(out, xmPatternHeaderSize);
    put8(out, 0);  // packing type
    put16(out, static_cast<std::uint16_t>(pattern.rows));
    const std::size_t sizeOffset = out.size();
    put16(out, 0);  // packed data size, filled in below
    const std::size_t dataStart = out.size();
    for (const XmCell& cell : pattern.cells)
        putCell(out, cell);
    patch16(out, sizeOffset, static_cast<std::uint16_t>(out.size() - dataStart));
}

std::uint8_t envelopeFlags(const XmEnvelope& envelope)
{
    if (envelope.points.empty())
        return 0;
    std::uint8_t flags = xmEnvelopeOn;
    if (envelope.sustain) flags |= xmEnvelopeSustain;
    if (envelope.loop) flags |= xmEnvelopeLoop;
    return flags;
}

void putEnvelopePoints(Bytes& out, const XmEnvelope& envelope)
{
    for (std::size_t i = 0; i < xmEnvelopePoints; ++i) {
        const XmEnvelopePoint point = i < envelope.points.size() ? envelope.points[i] : XmEnvelopePoint{};
        put16(out, point.x);
        put16(out, point.y);
    }
}

void putSampleHeader(Bytes& out, const XmSample& sample)
{
    const bool looped = sample.loopLength > 0;
    put32(out, static_cast<std::uint32_t>(sample.data.size() * 2));
    put32(out, looped ? sample.loopStart * 2 : 0);
    put32(out, looped ? sample.loopLength * 2 : 0);
    put8(out, sample.volume);
    put8(out, static_cast<std::uint8_t>(sample.finetune));
    std::uint8_t type = xmSample16Bit;
    if (looped)
        type |= sample.pingPong ? xmLoopPingPong : xmLoopForward;
    put8(out, type);
    put8(out, sample.panning);
    put8(out, static_cast<std::uint8_t>(sample.relativeNote));
    // FastTracker 2 keeps the name's length in the reserved byte; players read other values
    // here as a sign of other trackers (0xAD marks ADPCM-packed data).
    const std::size_t nameLength = sample.name.size() < xmSampleNameSize ? sample.name.size() : xmSampleNameSize;
    put8(out, static_cast<std::uint8_t>(nameLength));
    putName(out, sample.name, xmSampleNameSize);
}

// Each value is stored as its difference from the one before (the first from 0), wrapping.
void putSampleData(Bytes& out, const XmSample& sample)
{
    std::uint16_t previous = 0;
    for (std::int16_t value : sample.data) {
        const std::uint16_t current = static_cast<std::uint16_t>(value);
        put16(out, static_cast<std::uint16_t>(current - previous));
        previous = current;
    }
}

void putInstrument(Bytes& out, const XmInstrument& instrument)
{
    const bool hasSamples = !instrument.samples.empty();
    put32(out, hasSamples ? xmInstrumentHeaderSize : xmEmptyInstrumentHeaderSize);
    putName(out, instrument.name, xmInstrumentNameSize);
    put8(out, 0);  // instrument type
    put16(out, static_cast<std::uint16_t>(instrument.samples.size()));
    put32(out, xmSampleHeaderSize);
    if (!hasSamples)
        return;

    for (std::uint8_t index : instrument.noteToSample)
        put8(out, index);
    putEnvelopePoints(out, instrument.volumeEnvelope);
    putEnvelopePoints(out, instrument.panningEnvelope);
    put8(out, static_cast<std::uint8_t>(instrument.volumeEnvelope.points.size()));
    put8(out, static_cast<std::uint8_t>(instrument.panningEnvelope.points.size()));
    put8(out, instrument.volumeEnvelope.sustainPoint);
    put8(out, instrument.volumeEnvelope.loopStart);
    put8(out, instrument.volumeEnvelope.loopEnd);
    put8(out, instrument.panningEnvelope.sustainPoint);
    put8(out, instrument.panningEnvelope.loopStart);
    put8(out, instrument.panningEnvelope.loopEnd);
    put8(out, envelopeFlags(instrument.volumeEnvelope));
    put8(out, envelopeFlags(instrument.panningEnvelope));
    put8(out, instrument.vibratoType);
    put8(out, instrument.vibratoSweep);
    put8(out, instrument.vibratoDepth);
    put8(out, instrument.vibratoRate);
    put16(out, instrument.fadeout);
    out.insert(out.end(), xmInstrumentReservedSize, 0);

    for (const XmSample& sample : instrument.samples)
        putSampleHeader(out, sample);
    for (const XmSample& sample : instrument.samples)
        putSampleData(out, sample);
}

}  // namespace

int XmModule::addPattern(int rows)
{
    XmPattern pattern;
    pattern.rows = rows;
    if (rows > 0 && channels > 0)
        pattern.cells.resize(std::size_t(rows) * std::size_t(channels));
    patterns.push_back(pattern);
    return int(patterns.size()) - 1;
}

std::vector<unsigned char> writeXm(const XmModule& module)
{
    if (!moduleFits(module))
        return {};
    Bytes out;
    putHeader(out, module);
    for (const XmPattern& pattern : module.patterns)
        putPattern(out, pattern);
    for (const XmInstrument& instrument : module.instruments)
        putInstrument(out, instrument);
    return out;
}
