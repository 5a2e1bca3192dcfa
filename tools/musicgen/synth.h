// Sound building blocks for the show's instruments: tuning of samples to pattern notes, a
// seeded noise source, simple filters, band-limited additive waveforms and conversion to 16-bit.
// Everything is deterministic: the same build writes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

// Where a sample's data sits against the pattern notes: the relative note and finetune the
// sample header stores, and the rate (frames a second) at which C-4 then plays the data.
struct SampleTuning {
    std::int8_t relativeNote = 0;
    std::int8_t finetune = 0;  // 1/128 semitone
    double rate = 8363.0;
};

// The tuning nearest to playing data recorded at `rate` unchanged at C-4 (drums, one-shots).
SampleTuning tuningForRate(double rate);
// The tuning that makes a waveform with one cycle every `period` frames sound at the show's
// C-4 pitch when played at C-4 (looped tonal instruments).
SampleTuning tuningForPeriod(int period);

// xorshift32 white noise in [-1, 1), seeded per instrument.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1) {}
    float next();

private:
    std::uint32_t state;
};

// One-pole filters; `cutoff` in Hz at the given sample rate.
class OnePole {
public:
    OnePole(double cutoff, double rate);
    float lowPass(float input);
    float highPass(float input);

private:
    float coefficient;
    float low = 0.0f;
};

// State-variable filter: band-pass with a cutoff that may change every frame.
class BandPass {
public:
    explicit BandPass(double resonance) : damping(1.0 / resonance) {}
    float process(float input, double cutoff, double rate);

private:
    double damping;
    double low = 0.0, band = 0.0;
};

// Amplitude of harmonic n of a sawtooth (pulseWidth 0) or of a pulse of the given duty cycle,
// through a two-pole low-pass at `cutoff` harmonics.
double harmonicAmplitude(int n, double pulseWidth, double cutoff);

// Sum of `harmonics` sines at phase (in cycles), each with its amplitude.
double additive(double phase, const std::vector<double>& amplitudes);

// A short fade over the last `frames` frames, so a one-shot ends at zero.
void fadeTail(std::vector<float>& signal, int frames);

// Scales the signal so that its largest magnitude is `peak` of full scale, and rounds to 16 bits.
std::vector<std::int16_t> toPcm(const std::vector<float>& signal, double peak);
