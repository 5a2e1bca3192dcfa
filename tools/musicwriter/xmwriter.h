// Writes Extended Modules (.xm) that players identify as FastTracker 2 v1.04 files: names
// space-padded, 16-bit samples delta-coded, lengths in bytes. Used by the music maker and by
// the tests that need a small module of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct XmEnvelopePoint {
    std::uint16_t x = 0;  // ticks
    std::uint16_t y = 0;  // 0–64
};

struct XmEnvelope {
    std::vector<XmEnvelopePoint> points;  // at most 12; empty = off
    std::uint8_t sustainPoint = 0;
    std::uint8_t loopStart = 0;
    std::uint8_t loopEnd = 0;
    bool sustain = false;
    bool loop = false;
};

struct XmSample {
    std::string name;
    std::vector<std::int16_t> data;  // 16-bit PCM, written delta-coded
    std::uint32_t loopStart = 0;     // in samples
    std::uint32_t loopLength = 0;    // in samples; 0 = no loop
    bool pingPong = false;
    std::uint8_t volume = 64;        // 0–64
    std::int8_t finetune = 0;
    std::uint8_t panning = 128;
    std::int8_t relativeNote = 0;    // semitones added to the played note
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples;            // usually one
    std::array<std::uint8_t, 96> noteToSample{};  // sample index for each note
    XmEnvelope volumeEnvelope;
    XmEnvelope panningEnvelope;
    std::uint16_t fadeout = 0;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

// One pattern cell. note: 0 none, 1–96 (49 = C-4), 97 key off. volume: 0 none, 0x10–0x50 set
// volume 0–64, other volume-column commands as the format has them.
struct XmCell {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

struct XmPattern {
    int rows = 64;
    std::vector<XmCell> cells;  // rows × channels, row-major; sized by XmModule::addPattern
    XmCell& at(int row, int channel, int channels) { return cells[std::size_t(row) * channels + channel]; }
};

struct XmModule {
    std::string name;
    int channels = 8;  // even, at most 32
    int defaultSpeed = 6;
    int defaultBpm = 125;
    int restartPosition = 0;
    bool linearFrequencies = true;
    std::vector<std::uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;

    // Appends an empty pattern of `rows` rows and returns its index.
    int addPattern(int rows);
    XmCell& cell(int pattern, int row, int channel) { return patterns[pattern].at(row, channel, channels); }
};

// The whole file; empty when the module does not fit the format (channels not even or above 32,
// no orders or an order naming a missing pattern, rows outside 1–256, cells not rows × channels,
// speed outside 1–31 or BPM outside 32–255, more than 256 patterns, 128 instruments or 16
// samples an instrument, envelopes over 12 points, a sample loop past the sample's end).
std::vector<unsigned char> writeXm(const XmModule& module);
