// The Extended Module writer, checked on its bytes: a small reader here walks the whole file the
// way a player does (header, packed patterns, instruments, sample headers, delta-coded data),
// and the fields that tell players which tracker wrote the file are checked where they lie.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/musicwriter/xmwriter.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Bounded little-endian reads; a read past the end marks the reader failed and yields 0.
struct Reader {
    // A reference, not a copy: the bytes must outlive the reader.
    const Bytes& bytes;
    std::size_t at = 0;
    bool failed = false;

    // Failure is sticky: after one short read, each later read yields 0 or an empty string and
    // leaves the position where it was. Callers can therefore read a run of fields and look at
    // failed once at the end.
    bool has(std::size_t count)
    {
        if (failed || count > bytes.size() - at) {
            failed = true;
            return false;
        }
        return true;
    }
    unsigned u8()
    {
        return has(1) ? bytes[at++] : 0;
    }
    unsigned u16()
    {
        if (!has(2))
            return 0;
        // Low byte first: 04 01 reads as 0x0104.
        const unsigned value = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        return value;
    }
    std::uint32_t u32()
    {
        if (!has(4))
            return 0;
        // Goes from the top byte down, shifting as it goes: 14 01 00 00 passes through 0, 0 and 1
        // to 0x114, which is 276.
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | bytes[at + i];
        at += 4;
        return value;
    }
    // Returns the field at its full width, padding included, so that tests can check the padding
    // itself; readXm trims a separate copy for the module's names.
    std::string text(std::size_t size)
    {
        if (!has(size))
            return {};
        std::string value(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
        return value;
    }
};

// What the reader found, in the writer's own types, plus the raw fields worth checking apart.
struct ReadBack {
    // Holds the values as the writer's caller would have given them: names trimmed, loops counted
    // in samples, deltas undone. The fields below keep what stood in the file.
    XmModule module;
    std::string signature, songNameField, trackerName;
    unsigned marker = 0, version = 0, flags = 0;
    std::uint32_t headerSize = 0;
    // All 256 slots of the table, where module.orders takes only those within the song length.
    std::vector<unsigned> orderTable;
    // One header size for each instrument, with or without samples; the sample vectors below have
    // one element for each sample, across all instruments in file order.
    std::vector<std::uint32_t> instrumentHeaderSizes, sampleHeaderSizes;
    std::vector<std::string> sampleNameFields;
    std::vector<unsigned> sampleReservedBytes, sampleTypes;
    std::vector<std::uint32_t> sampleLengthFields;
    bool complete = false;  // walked to exactly the end of the file
};

// The file has twelve point slots for each envelope, used or not, so all 48 bytes are read. How
// many count comes later in the header, and readXm then cuts the list to that.
XmEnvelope readEnvelopePoints(Reader& in)
{
    XmEnvelope envelope;
    for (int i = 0; i < 12; ++i) {
        XmEnvelopePoint point;
        point.x = static_cast<std::uint16_t>(in.u16());
        point.y = static_cast<std::uint16_t>(in.u16());
        envelope.points.push_back(point);
    }
    return envelope;
}

// Bit 7 of the first byte marks a packed cell, whose bits 0 to 4 say which of the five fields
// follow. The bytes 99 61 0E C2 have bits 0, 3 and 4 set: note 97, effect 0x0E, parameter 0xC2.
// Fields without a bit keep what the cell already held. Without bit 7 the byte is itself the note
// and the other four fields follow; notes end at 97, so the two forms cannot be confused.
void readCell(Reader& in, XmCell& cell)
{
    unsigned first = in.u8();
    if (first & 0x80) {
        if (first & 0x01) cell.note = static_cast<std::uint8_t>(in.u8());
        if (first & 0x02) cell.instrument = static_cast<std::uint8_t>(in.u8());
        if (first & 0x04) cell.volume = static_cast<std::uint8_t>(in.u8());
        if (first & 0x08) cell.effect = static_cast<std::uint8_t>(in.u8());
        if (first & 0x10) cell.parameter = static_cast<std::uint8_t>(in.u8());
    } else {
        cell.note = static_cast<std::uint8_t>(first);
        cell.instrument = static_cast<std::uint8_t>(in.u8());
        cell.volume = static_cast<std::uint8_t>(in.u8());
        cell.effect = static_cast<std::uint8_t>(in.u8());
        cell.parameter = static_cast<std::uint8_t>(in.u8());
    }
}

// The order of the reads is the file's layout, so none of them can be moved or dropped, even where
// the value goes unused. Positions after a header come from the size stored in it, as a player
// would find them. The EXPECT checks in here do not stop the walk; callers look at complete before
// they trust the rest.
ReadBack readXm(const Bytes& bytes)
{
    ReadBack back;
    XmModule& module = back.module;
    Reader in{bytes};
    back.signature = in.text(17);
    back.songNameField = in.text(20);
    back.marker = in.u8();
    back.trackerName = in.text(20);
    back.version = in.u16();
    // Taken before the size is read, because the stored size counts its own four bytes. The header
    // starts at byte 60, so a size of 276 puts the first pattern at 336.
    const std::size_t headerStart = in.at;
    back.headerSize = in.u32();
    const unsigned orderCount = in.u16();
    module.restartPosition = static_cast<int>(in.u16());
    module.channels = static_cast<int>(in.u16());
    const unsigned patternCount = in.u16();
    const unsigned instrumentCount = in.u16();
    back.flags = in.u16();
    module.linearFrequencies = (back.flags & 1) != 0;
    module.defaultSpeed = static_cast<int>(in.u16());
    module.defaultBpm = static_cast<int>(in.u16());
    for (int i = 0; i < 256; ++i)
        back.orderTable.push_back(in.u8());
    for (unsigned i = 0; i < orderCount && i < 256; ++i)
        module.orders.push_back(static_cast<std::uint8_t>(back.orderTable[i]));
    in.at = headerStart + back.headerSize;
    // For a field of nothing but spaces the search gives npos, and npos + 1 is 0, so the name
    // comes out empty.
    module.name = back.songNameField.substr(0, back.songNameField.find_last_not_of(' ') + 1);

    for (unsigned p = 0; p < patternCount && !in.failed; ++p) {
        // The length counts from its own first byte: 4 for itself, 1 for the packing type, 2 for
        // the rows and 2 for the packed size make 9.
        const std::size_t start = in.at;
        const std::uint32_t length = in.u32();
        EXPECT_EQ(length, 9u);
        EXPECT_EQ(in.u8(), 0u) << "packing type";
        XmPattern pattern;
        pattern.rows = static_cast<int>(in.u16());
        const unsigned packedSize = in.u16();
        in.at = start + length;
        // The cells are decoded by count, rows × channels, and not by size. The stored packed size
        // serves only as a cross-check on where the last cell ended.
        const std::size_t dataEnd = in.at + packedSize;
        pattern.cells.resize(std::size_t(pattern.rows) * module.channels);
        for (XmCell& cell : pattern.cells)
            readCell(in, cell);
        EXPECT_EQ(in.at, dataEnd) << "pattern " << p << " packed size";
        module.patterns.push_back(pattern);
    }

    for (unsigned i = 0; i < instrumentCount && !in.failed; ++i) {
        const std::size_t start = in.at;
        const std::uint32_t headerSize = in.u32();
        back.instrumentHeaderSizes.push_back(headerSize);
        XmInstrument instrument;
        const std::string nameField = in.text(22);
        instrument.name = nameField.substr(0, nameField.find_last_not_of(' ') + 1);
        in.u8();  // type
        const unsigned sampleCount = in.u16();
        // Present even when there are no samples. It ends the short header at 4 + 22 + 1 + 2 + 4 =
        // 33 bytes.
        back.sampleHeaderSizes.push_back(in.u32());
        // The note map, envelopes, vibrato and fadeout exist only in an instrument that has
        // samples.
        if (sampleCount > 0) {
            for (auto& index : instrument.noteToSample)
                index = static_cast<std::uint8_t>(in.u8());
            instrument.volumeEnvelope = readEnvelopePoints(in);
            instrument.panningEnvelope = readEnvelopePoints(in);
            // The declarators are evaluated from left to right, so the volume count is read first,
            // as it lies in the file.
            const unsigned volumePoints = in.u8(), panningPoints = in.u8();
            // Drops the unused slots of the twelve read above.
            instrument.volumeEnvelope.points.resize(volumePoints);
            instrument.panningEnvelope.points.resize(panningPoints);
            // Sustain point, loop start and loop end come for volume and then for panning; the two
            // type bytes follow only after all six. That is why there are two loops, which cannot
            // be merged.
            for (XmEnvelope* envelope : {&instrument.volumeEnvelope, &instrument.panningEnvelope}) {
                envelope->sustainPoint = static_cast<std::uint8_t>(in.u8());
                envelope->loopStart = static_cast<std::uint8_t>(in.u8());
                envelope->loopEnd = static_cast<std::uint8_t>(in.u8());
            }
            for (XmEnvelope* envelope : {&instrument.volumeEnvelope, &instrument.panningEnvelope}) {
                // Bit 0 switches the envelope on, bit 1 enables its sustain point and bit 2 its
                // loop. An envelope is expected to be on just when it has points.
                const unsigned type = in.u8();
                EXPECT_EQ((type & 1) != 0, !envelope->points.empty());
                envelope->sustain = (type & 2) != 0;
                envelope->loop = (type & 4) != 0;
            }
            instrument.vibratoType = static_cast<std::uint8_t>(in.u8());
            instrument.vibratoSweep = static_cast<std::uint8_t>(in.u8());
            instrument.vibratoDepth = static_cast<std::uint8_t>(in.u8());
            instrument.vibratoRate = static_cast<std::uint8_t>(in.u8());
            instrument.fadeout = static_cast<std::uint16_t>(in.u16());
        }
        // Skips what the header holds beyond the fields read: with samples these reach 241 bytes
        // of the 263, so the last 22 are passed over here. Without samples the position is already
        // right.
        in.at = start + headerSize;

        // The headers of all an instrument's samples come before the data of the first, so the
        // lengths have to be kept until the second loop.
        std::vector<std::uint32_t> byteLengths;
        for (unsigned s = 0; s < sampleCount; ++s) {
            XmSample sample;
            // The file counts length, loop start and loop length in bytes; the module counts them
            // in 16-bit samples, hence the halving below. Stored loop values of 4 and 8 become 2
            // and 4.
            const std::uint32_t lengthBytes = in.u32();
            const std::uint32_t loopStartBytes = in.u32();
            const std::uint32_t loopLengthBytes = in.u32();
            sample.volume = static_cast<std::uint8_t>(in.u8());
            sample.finetune = static_cast<std::int8_t>(in.u8());
            const unsigned type = in.u8();
            sample.panning = static_cast<std::uint8_t>(in.u8());
            sample.relativeNote = static_cast<std::int8_t>(in.u8());
            back.sampleReservedBytes.push_back(in.u8());
            const std::string sampleNameField = in.text(22);
            back.sampleNameFields.push_back(sampleNameField);
            back.sampleTypes.push_back(type);
            back.sampleLengthFields.push_back(lengthBytes);
            sample.name = sampleNameField.substr(0, sampleNameField.find_last_not_of(' ') + 1);
            // Bits 0 and 1 of the type are the loop kind: 0 none, 1 forward, 2 ping-pong. With no
            // loop, both loop values are taken as 0, whatever the file holds.
            sample.loopStart = (type & 3) ? loopStartBytes / 2 : 0;
            sample.loopLength = (type & 3) ? loopLengthBytes / 2 : 0;
            sample.pingPong = (type & 3) == 2;
            byteLengths.push_back(lengthBytes);
            instrument.samples.push_back(sample);
        }
        for (unsigned s = 0; s < sampleCount; ++s) {
            // Starts again from 0 for each sample, since the first delta of a sample is its first
            // value. The sum is kept unsigned in 16 bits so that it wraps: 100 followed by the
            // delta 0xFFF6 gives 90. The sign returns only with the cast on storing.
            std::uint16_t value = 0;
            for (std::uint32_t k = 0; k < byteLengths[s] / 2; ++k) {
                value = static_cast<std::uint16_t>(value + in.u16());
                instrument.samples[s].data.push_back(static_cast<std::int16_t>(value));
            }
        }
        module.instruments.push_back(instrument);
    }
    // Fails for a file that ends too early and also for one with bytes left over.
    back.complete = !in.failed && in.at == bytes.size();
    return back;
}

// A module that uses every part of the format: odd cells, two instruments (one without
// samples), looped and ping-pong samples, envelopes, names longer than their fields.
XmModule richModule()
{
    // Several tests lean on the exact values here: the field test expects its header bytes, and
    // the refusal test spoils single values that sit near their limits. Change them together.
    XmModule module;
    module.name = "round trip";
    module.channels = 4;
    module.defaultSpeed = 3;
    module.defaultBpm = 140;
    module.restartPosition = 1;
    module.linearFrequencies = false;

    // The two patterns get the indices 0 and 1, which the order list below names directly. The
    // second has a single row, the smallest used here.
    const int first = module.addPattern(8);
    const int second = module.addPattern(1);
    // The cells range from all five fields set to only one, such as a lone parameter, so the
    // reader meets different mask bytes. Note 97 is the format's key-off and the highest note
    // value.
    module.cell(first, 0, 0) = {49, 1, 0x40, 0x0F, 0x03};
    module.cell(first, 1, 3) = {97, 0, 0, 0, 0};
    module.cell(first, 2, 1) = {0, 0, 0, 0, 0x20};
    module.cell(first, 7, 2) = {0, 2, 0x10, 0, 0};
    module.cell(second, 0, 3) = {96, 1, 0, 0x0E, 0x60};
    module.orders = {0, 1, 0};

    XmInstrument lead;
    lead.name = "lead";
    XmSample plain;
    plain.name = "plain";
    // The extremes stand side by side, so the differences between neighbours overflow 16 bits:
    // from 32767 to -32768 is -65535, which wraps to 1.
    plain.data = {0, 1, -1, 32767, -32768, 32767, 0, -5};
    plain.volume = 48;
    // Finetune and relative note are negative, to show that signed bytes survive: -16 is stored as
    // 0xF0 and -12 as 0xF4.
    plain.finetune = -16;
    plain.panning = 200;
    plain.relativeNote = -12;
    XmSample looped = plain;
    looped.name = "looped";
    // The loop covers samples 2 to 5 of 8. The refusal test lengthens it to 7, which would end at
    // 9.
    looped.loopStart = 2;
    looped.loopLength = 4;
    XmSample pong = plain;
    pong.name = "ping-pong sample with a long name";
    pong.loopStart = 0;
    // A loop over the whole sample, ending exactly at its end, is still allowed.
    pong.loopLength = 8;
    pong.pingPong = true;
    lead.samples = {plain, looped, pong};
    // Spreads the 96 notes over the three samples in turn, so note index 4 goes to sample 1; a map
    // shifted by one entry would not compare equal.
    for (int note = 0; note < 96; ++note)
        lead.noteToSample[note] = static_cast<std::uint8_t>(note % 3);
    lead.volumeEnvelope.points = {{0, 64}, {8, 40}, {30, 0}};
    lead.volumeEnvelope.sustain = true;
    // An index into the points, not a position in time: 1 names the point {8, 40}.
    lead.volumeEnvelope.sustainPoint = 1;
    lead.panningEnvelope.points = {{0, 32}, {4, 0}, {8, 64}, {12, 32}};
    lead.panningEnvelope.loop = true;
    lead.panningEnvelope.loopStart = 1;
    // The last of the four points, so the loop end is included and 3 is the highest value accepted
    // here.
    lead.panningEnvelope.loopEnd = 3;
    lead.fadeout = 0x0800;
    lead.vibratoType = 1;
    lead.vibratoSweep = 2;
    lead.vibratoDepth = 3;
    lead.vibratoRate = 4;

    // Takes the short form of the instrument header, with no note map or envelopes, and comes last
    // so that the walk must also end correctly after it.
    XmInstrument silent;
    silent.name = "an instrument with no samples at all";
    module.instruments = {lead, silent};
    return module;
}

// Compares the sizes first, since the loop indexes both patterns by the length of the written one.
// The ASSERT leaves only this helper; the calling test carries on with its next pattern.
void expectSameCells(const XmPattern& written, const XmPattern& read)
{
    ASSERT_EQ(written.rows, read.rows);
    ASSERT_EQ(written.cells.size(), read.cells.size());
    for (std::size_t i = 0; i < written.cells.size(); ++i) {
        const XmCell& a = written.cells[i];
        const XmCell& b = read.cells[i];
        EXPECT_TRUE(a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
                    a.effect == b.effect && a.parameter == b.parameter)
            << "cell " << i;
    }
}

// Points beyond the used count are not compared: readXm has cut them off by now.
void expectSameEnvelope(const XmEnvelope& a, const XmEnvelope& b)
{
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i)
        EXPECT_TRUE(a.points[i].x == b.points[i].x && a.points[i].y == b.points[i].y);
    EXPECT_EQ(a.sustain, b.sustain);
    EXPECT_EQ(a.loop, b.loop);
    EXPECT_EQ(a.sustainPoint, b.sustainPoint);
    EXPECT_EQ(a.loopStart, b.loopStart);
    EXPECT_EQ(a.loopEnd, b.loopEnd);
}

}  // namespace

TEST(XmWriter, RoundTripThroughAPlayersWalk)
{
    const XmModule module = richModule();
    const Bytes bytes = writeXm(module);
    ASSERT_FALSE(bytes.empty());
    const ReadBack back = readXm(bytes);
    // Everything below depends on a full walk, so a file that breaks off or runs on stops the test
    // here and does not produce a trail of follow-on failures.
    ASSERT_TRUE(back.complete) << "the walk must end exactly at the end of the file";
    const XmModule& read = back.module;

    EXPECT_EQ(read.name, module.name);
    EXPECT_EQ(read.channels, module.channels);
    EXPECT_EQ(read.defaultSpeed, module.defaultSpeed);
    EXPECT_EQ(read.defaultBpm, module.defaultBpm);
    EXPECT_EQ(read.restartPosition, module.restartPosition);
    EXPECT_EQ(read.linearFrequencies, module.linearFrequencies);
    EXPECT_EQ(read.orders, module.orders);
    ASSERT_EQ(read.patterns.size(), module.patterns.size());
    for (std::size_t p = 0; p < module.patterns.size(); ++p)
        expectSameCells(module.patterns[p], read.patterns[p]);

    // Fatal, because both instruments are indexed directly below.
    ASSERT_EQ(read.instruments.size(), module.instruments.size());
    const XmInstrument& lead = module.instruments[0];
    const XmInstrument& leadRead = read.instruments[0];
    EXPECT_EQ(leadRead.name, lead.name);
    EXPECT_EQ(leadRead.noteToSample, lead.noteToSample);
    expectSameEnvelope(lead.volumeEnvelope, leadRead.volumeEnvelope);
    expectSameEnvelope(lead.panningEnvelope, leadRead.panningEnvelope);
    EXPECT_EQ(leadRead.fadeout, lead.fadeout);
    EXPECT_EQ(leadRead.vibratoType, lead.vibratoType);
    EXPECT_EQ(leadRead.vibratoSweep, lead.vibratoSweep);
    EXPECT_EQ(leadRead.vibratoDepth, lead.vibratoDepth);
    EXPECT_EQ(leadRead.vibratoRate, lead.vibratoRate);
    ASSERT_EQ(leadRead.samples.size(), lead.samples.size());
    for (std::size_t s = 0; s < lead.samples.size(); ++s) {
        const XmSample& a = lead.samples[s];
        const XmSample& b = leadRead.samples[s];
        // The data holds both extremes, so equality here also needs the wrapped deltas to come
        // back right.
        EXPECT_EQ(b.data, a.data) << "sample " << s << " after undoing the delta coding";
        EXPECT_EQ(b.loopStart, a.loopStart);
        EXPECT_EQ(b.loopLength, a.loopLength);
        EXPECT_EQ(b.pingPong, a.pingPong);
        EXPECT_EQ(b.volume, a.volume);
        EXPECT_EQ(b.finetune, a.finetune);
        EXPECT_EQ(b.panning, a.panning);
        EXPECT_EQ(b.relativeNote, a.relativeNote);
    }
    // The first 22 characters end in a space, which the reader trims as if it were padding, so 21
    // remain.
    EXPECT_EQ(read.instruments[1].name, "an instrument with no") << "cut to 22 characters";
    EXPECT_TRUE(read.instruments[1].samples.empty());
}

// The fields players use to tell FastTracker 2's own files from other trackers'.
TEST(XmWriter, TrackerIdentificationFields)
{
    const Bytes bytes = writeXm(richModule());
    const ReadBack back = readXm(bytes);
    ASSERT_TRUE(back.complete);
    EXPECT_EQ(back.signature, "Extended Module: ");
    EXPECT_EQ(back.songNameField, "round trip          ") << "space-padded, no NULs";
    EXPECT_EQ(back.marker, 0x1Au);
    EXPECT_EQ(back.trackerName, "FastTracker v2.00   ");
    EXPECT_EQ(back.version, 0x0104u);
    // 4 bytes for the size itself, 16 for eight two-byte fields and 256 for the order table.
    EXPECT_EQ(back.headerSize, 276u);
    EXPECT_EQ(back.flags, 0u) << "Amiga frequency table";
    // Order table entries past the song length are zero.
    for (std::size_t i = 3; i < 256; ++i)
        ASSERT_EQ(back.orderTable[i], 0u) << i;

    // 263 bytes for an instrument with samples, 33 (up to the sample header size) without.
    EXPECT_EQ(back.instrumentHeaderSizes, (std::vector<std::uint32_t>{263, 33}));
    // Three four-byte fields, six single bytes and a 22-byte name make 40. The instrument without
    // samples states the same size.
    EXPECT_EQ(back.sampleHeaderSizes, (std::vector<std::uint32_t>{40, 40}));
    // Lengths in bytes; bit 4 = 16-bit; loop type in bits 0-1; reserved byte = name length.
    EXPECT_EQ(back.sampleLengthFields, (std::vector<std::uint32_t>{16, 16, 16}));
    // 0x10 alone is a 16-bit sample without a loop; a forward loop adds 1 and a ping-pong loop
    // adds 2.
    EXPECT_EQ(back.sampleTypes, (std::vector<unsigned>{0x10, 0x11, 0x12}));
    // The length is that of the name as stored: the third name has 33 characters but counts as 22
    // after the cut.
    EXPECT_EQ(back.sampleReservedBytes, (std::vector<unsigned>{5, 6, 22}));
    EXPECT_EQ(back.sampleNameFields[0], "plain                 ");
    EXPECT_EQ(back.sampleNameFields[2], "ping-pong sample with ");
    // Nothing in the file is a NUL-padded name: the song name ends in spaces up to the marker.
    EXPECT_EQ(bytes[36], ' ');
}

// The exact bytes of single cells: a mask byte with bit 7 set, then only the fields present.
TEST(XmWriter, PackedCells)
{
    struct Case {
        XmCell cell;
        Bytes expected;
    };
    // The mask is 0x80 plus 1, 2, 4, 8 and 16 for note, instrument, volume, effect and parameter.
    // A cell with only an effect of 0x0F gives 0x88, and a full cell still gets a mask, 0x9F,
    // before its five bytes. An empty cell is the mask alone.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {0x80}},
        {{49, 0, 0, 0, 0}, {0x81, 49}},
        {{0, 3, 0, 0, 0}, {0x82, 3}},
        {{0, 0, 0x30, 0, 0}, {0x84, 0x30}},
        {{0, 0, 0, 0x0F, 0}, {0x88, 0x0F}},
        {{0, 0, 0, 0, 0x37}, {0x90, 0x37}},  // arpeggio: effect 0 with a parameter
        {{97, 0, 0, 0x0E, 0xC2}, {0x99, 97, 0x0E, 0xC2}},
        {{96, 128, 0x50, 0x23, 0xFF}, {0x9F, 96, 128, 0x50, 0x23, 0xFF}},
    };
    for (const Case& c : cases) {
        XmModule module;
        // One row of two channels gives two cells: the one under test and an empty one, which adds
        // a single byte 0x80 to each file.
        module.channels = 2;
        const int pattern = module.addPattern(1);
        module.cell(pattern, 0, 0) = c.cell;
        module.orders = {0};
        const Bytes bytes = writeXm(module);
        ASSERT_FALSE(bytes.empty());
        // Pattern header at 336: length 9, packing 0, rows 1, packed size; then the cells.
        const std::size_t data = 336 + 9;
        // There are no instruments, so the file ends with the pattern data. For the cell that
        // packs to 4 bytes this is 345 + 4 + 1 = 350.
        ASSERT_EQ(bytes.size(), data + c.expected.size() + 1);
        EXPECT_EQ(bytes[336], 9);
        EXPECT_EQ(bytes[341], 1);
        // The packed size covers both cells. It lies 7 bytes into the pattern header, after the
        // length, the packing type and the rows.
        EXPECT_EQ(bytes[343] | bytes[344] << 8, int(c.expected.size() + 1));
        const Bytes first(bytes.begin() + data, bytes.begin() + data + c.expected.size());
        EXPECT_EQ(first, c.expected) << "note " << int(c.cell.note);
        EXPECT_EQ(bytes.back(), 0x80) << "the second channel's empty cell";
    }
}

// Delta coding wraps modulo 2^16 in both directions.
TEST(XmWriter, SampleDataIsDeltaCoded)
{
    XmModule module;
    module.channels = 2;
    module.addPattern(1);
    module.orders = {0};
    XmInstrument instrument;
    XmSample sample;
    sample.data = {100, 90, -32768, 32767, 0};
    instrument.samples = {sample};
    module.instruments = {instrument};
    const Bytes bytes = writeXm(module);
    ASSERT_GE(bytes.size(), 10u);
    // The data of the last sample of the last instrument ends the file, so its five 16-bit deltas
    // are the final 10 bytes, low byte first.
    const Bytes tail(bytes.end() - 10, bytes.end());
    // 100, -10, -32858 wraps to 32678 (0x7FA6), 32767 - (-32768) wraps to -1, 0 - 32767.
    const Bytes expected = {0x64, 0x00, 0xF6, 0xFF, 0xA6, 0x7F, 0xFF, 0xFF, 0x01, 0x80};
    EXPECT_EQ(tail, expected);
}

// Modules the format cannot hold give no file rather than one players would misread.
TEST(XmWriter, RefusesWhatTheFormatCannotHold)
{
    struct Case {
        const char* what;
        // Changes a valid module in place, so that the refusal can be tied to that change.
        std::function<void(XmModule&)> spoil;
    };
    // Many of these go one step past a limit: a sustain point of 3 with three points, a loop end
    // of 4 with four, a loop from 2 of length 7 in 8 samples. The 257-row case also resizes the
    // cells, so that they still match rows × channels and only the row count is out of range.
    const Case cases[] = {
        {"odd channel count", [](XmModule& m) { m.channels = 3; }},
        {"34 channels", [](XmModule& m) { m.channels = 34; }},
        {"no orders", [](XmModule& m) { m.orders.clear(); }},
        {"257 orders", [](XmModule& m) { m.orders.assign(257, 0); }},
        {"order names a missing pattern", [](XmModule& m) { m.orders.push_back(7); }},
        {"restart past the orders", [](XmModule& m) { m.restartPosition = 3; }},
        {"speed 0", [](XmModule& m) { m.defaultSpeed = 0; }},
        {"speed 32", [](XmModule& m) { m.defaultSpeed = 32; }},
        {"BPM 31", [](XmModule& m) { m.defaultBpm = 31; }},
        {"BPM 256", [](XmModule& m) { m.defaultBpm = 256; }},
        {"cells not rows x channels", [](XmModule& m) { m.patterns[1].cells.pop_back(); }},
        {"257 rows", [](XmModule& m) { m.patterns[1].rows = 257; m.patterns[1].cells.resize(257 * 4); }},
        {"note 98", [](XmModule& m) { m.cell(0, 0, 0).note = 98; }},
        {"17 samples", [](XmModule& m) { m.instruments[0].samples.resize(17); }},
        {"note maps to a missing sample", [](XmModule& m) { m.instruments[0].noteToSample[5] = 3; }},
        {"13 envelope points", [](XmModule& m) { m.instruments[0].volumeEnvelope.points.resize(13); }},
        {"sustain past the points", [](XmModule& m) { m.instruments[0].volumeEnvelope.sustainPoint = 3; }},
        {"loop past the points", [](XmModule& m) { m.instruments[0].panningEnvelope.loopEnd = 4; }},
        {"loop past the sample end", [](XmModule& m) { m.instruments[0].samples[1].loopLength = 7; }},
        {"volume 65", [](XmModule& m) { m.instruments[0].samples[0].volume = 65; }},
    };
    // The unspoiled module has to be written; if it were refused too, the empty results below
    // would prove nothing.
    ASSERT_FALSE(writeXm(richModule()).empty());
    for (const Case& c : cases) {
        // A fresh module for each case, so that the changes do not pile up.
        XmModule module = richModule();
        c.spoil(module);
        EXPECT_TRUE(writeXm(module).empty()) << c.what;
    }
}
