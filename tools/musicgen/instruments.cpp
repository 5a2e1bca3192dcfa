// The instruments of the show's music. Every sample is normalised to the same peak and the
// balance is set by the composition's note volumes; the volume envelopes shape attack and
// release, and key-off fades with each instrument's fadeout (ticks to silence = 32768 / fadeout).
//
// Tonal instruments hold one cycle in `period` frames (or whole numbers of cycles of detuned
// oscillators over the loop), so every loop closes without a click; their harmonics stop where
// the highest note the composition plays them at would pass about 18 kHz.
#include "tools/musicgen/instruments.h"

#include "tools/musicwriter/musiccomposition.h"
#include "tools/musicgen/synth.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double samplePeak = 0.95;
constexpr double drumRate = 44100.0;
constexpr double lowRate = 22050.0;  // the bell and the riser: nothing above 9 kHz
constexpr int wavePeriod = 256;  // frames a cycle for looped waveforms

XmEnvelope envelope(std::initializer_list<XmEnvelopePoint> points, int sustainPoint = -1)
{
    XmEnvelope result;
    result.points = points;
    if (sustainPoint >= 0) {
        result.sustain = true;
        result.sustainPoint = static_cast<std::uint8_t>(sustainPoint);
    }
    return result;
}

XmInstrument instrument(const char* name, std::vector<float> signal, const SampleTuning& tuning)
{
    XmSample sample;
    sample.name = name;
    sample.data = toPcm(signal, samplePeak);
    sample.relativeNote = tuning.relativeNote;
    sample.finetune = tuning.finetune;
    XmInstrument result;
    result.name = name;
    result.samples.push_back(sample);
    return result;
}

void loop(XmInstrument& target, std::uint32_t start, std::uint32_t length)
{
    target.samples[0].loopStart = start;
    target.samples[0].loopLength = length;
}

// Sum of six square waves at unrelated frequencies: the metallic ring of cymbals and hats.
float metal(double t, double scale)
{
    static const double frequencies[6] = {263.0, 400.0, 421.0, 474.0, 587.0, 845.0};
    float sum = 0.0f;
    for (double frequency : frequencies)
        sum += std::fmod(t * frequency * scale, 1.0) < 0.5 ? 1.0f : -1.0f;
    return sum / 6.0f;
}

XmInstrument makeKick()
{
    const SampleTuning tuning = tuningForRate(drumRate);
    const int frames = int(0.42 * tuning.rate);
    std::vector<float> signal(frames);
    Noise noise(0x4B49434Bu);
    OnePole clickFilter(3000.0, tuning.rate);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / tuning.rate;
        const double frequency = 46.0 + 95.0 * std::exp(-t / 0.028) + 40.0 * std::exp(-t / 0.12);
        phase += frequency / tuning.rate;
        const double body = std::sin(2.0 * pi * phase) * std::exp(-t / 0.28) * (1.0 - std::exp(-t / 0.0008));
        const double click = clickFilter.lowPass(noise.next()) * std::exp(-t / 0.0025) * 0.5;
        signal[i] = float(std::tanh(1.4 * (body + click)));
    }
    fadeTail(signal, int(0.02 * tuning.rate));
    XmInstrument result = instrument("kick", signal, tuning);
    result.volumeEnvelope = envelope({{0, 64}, {10, 56}, {24, 0}});
    return result;
}

XmInstrument makeSnare()
{
    const SampleTuning tuning = tuningForRate(drumRate);
    const int frames = int(0.32 * tuning.rate);
    std::vector<float> signal(frames);
    Noise noise(0x534E4152u);
    OnePole low(8500.0, tuning.rate), high(900.0, tuning.rate);
    double phase1 = 0.0, phase2 = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / tuning.rate;
        phase1 += 205.0 * (1.0 + 0.35 * std::exp(-t / 0.012)) / tuning.rate;
        phase2 += 340.0 / tuning.rate;
        const double tone = std::sin(2.0 * pi * phase1) * std::exp(-t / 0.06) * 0.7 +
                            std::sin(2.0 * pi * phase2) * std::exp(-t / 0.035) * 0.3;
        const double hiss = high.highPass(low.lowPass(noise.next())) * (std::exp(-t / 0.11) * 1.3 + std::exp(-t / 0.01));
        signal[i] = float(std::tanh(1.2 * (tone + hiss)) * std::min(1.0, t / 0.0005));
    }
    fadeTail(signal, int(0.02 * tuning.rate));
    XmInstrument result = instrument("snare", signal, tuning);
    result.volumeEnvelope = envelope({{0, 64}, {6, 44}, {18, 0}});
    return result;
}

// Hats and crash: ringing metal and noise above a few kHz, with an exponential decay.
std::vector<float> cymbal(const SampleTuning& tuning, double seconds, double decay, double metalScale,
                          double highCut, std::uint32_t seed)
{
    const int frames = int(seconds * tuning.rate);
    std::vector<float> signal(frames);
    Noise noise(seed);
    OnePole high1(highCut, tuning.rate), high2(highCut, tuning.rate), low(15000.0, tuning.rate);
    for (int i = 0; i < frames; ++i) {
        const double t = i / tuning.rate;
        const float raw = 0.6f * metal(t, metalScale) + 0.5f * noise.next();
        const float shaped = low.lowPass(high2.highPass(high1.highPass(raw)));
        signal[i] = float(shaped * std::exp(-t / decay) * std::min(1.0, t / 0.001));
    }
    fadeTail(signal, int(std::min(0.05, seconds / 4.0) * tuning.rate));
    return signal;
}

XmInstrument makeClosedHat()
{
    const SampleTuning tuning = tuningForRate(drumRate);
    XmInstrument result = instrument("closed hat", cymbal(tuning, 0.1, 0.022, 1.0, 6500.0, 0x48415431u), tuning);
    result.volumeEnvelope = envelope({{0, 64}, {4, 24}, {8, 0}});
    return result;
}

XmInstrument makeOpenHat()
{
    const SampleTuning tuning = tuningForRate(drumRate);
    XmInstrument result = instrument("open hat", cymbal(tuning, 0.55, 0.16, 1.0, 6500.0, 0x48415432u), tuning);
    result.volumeEnvelope = envelope({{0, 64}, {8, 40}, {28, 0}});
    return result;
}

XmInstrument makeCrash()
{
    const SampleTuning tuning = tuningForRate(drumRate);
    XmInstrument result = instrument("crash", cymbal(tuning, 1.6, 0.55, 1.35, 3500.0, 0x43524153u), tuning);
    result.volumeEnvelope = envelope({{0, 64}, {24, 40}, {70, 0}});
    return result;
}

// A tuned drum: 120 Hz at C-4, falling into its pitch, played at several notes.
XmInstrument makeTom()
{
    const SampleTuning tuning = tuningForRate(drumRate);
    const int frames = int(0.55 * tuning.rate);
    std::vector<float> signal(frames);
    Noise noise(0x544F4D53u);
    OnePole low(2500.0, tuning.rate);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / tuning.rate;
        phase += 120.0 * (1.0 + 0.6 * std::exp(-t / 0.03)) / tuning.rate;
        const double body = std::sin(2.0 * pi * phase) * std::exp(-t / 0.2);
        const double stick = low.lowPass(noise.next()) * std::exp(-t / 0.01) * 0.4;
        signal[i] = float(std::tanh(1.3 * (body + stick)) * std::min(1.0, t / 0.0005));
    }
    fadeTail(signal, int(0.03 * tuning.rate));
    XmInstrument result = instrument("tom", signal, tuning);
    result.volumeEnvelope = envelope({{0, 64}, {10, 40}, {24, 0}});
    return result;
}

// Noise through a resonant band-pass sweeping up over 1.55 s (eleven rows), growing louder,
// and crossing from the left to the right on its panning envelope (32 is the channel's own
// place, 0 and 64 the ends of the field).
XmInstrument makeRiser()
{
    const SampleTuning tuning = tuningForRate(lowRate);
    const double seconds = 1.55;
    const int frames = int(seconds * tuning.rate);
    std::vector<float> signal(frames);
    Noise noise(0x52495345u);
    BandPass filter(3.0);
    for (int i = 0; i < frames; ++i) {
        const double x = double(i) / frames;
        const double cutoff = 250.0 * std::pow(9000.0 / 250.0, x);
        signal[i] = float(filter.process(noise.next(), cutoff, tuning.rate) * std::pow(x, 1.5));
    }
    fadeTail(signal, int(0.01 * tuning.rate));
    XmInstrument result = instrument("riser", signal, tuning);
    result.volumeEnvelope = envelope({{0, 64}, {80, 64}});
    result.panningEnvelope = envelope({{0, 12}, {68, 52}});  // 68 ticks: 1.55 s at 110 BPM
    result.fadeout = 8192;
    return result;
}

// Saw with a strong fundamental; a "filter" closes over the first cycles (from 28 harmonics to
// 6), then a single cycle loops.
XmInstrument makeBass()
{
    const SampleTuning tuning = tuningForPeriod(wavePeriod);
    const int attackCycles = 40, harmonics = 64;
    const double openCutoff = 28.0, closedCutoff = 6.0;
    std::vector<float> signal((attackCycles + 1) * wavePeriod);
    std::vector<double> amplitudes(harmonics);
    for (int i = 0; i < int(signal.size()); ++i) {
        const double cycles = double(i) / wavePeriod;
        const double x = std::min(cycles / attackCycles, 1.0);
        const double cutoff = closedCutoff + (openCutoff - closedCutoff) * std::pow(1.0 - x, 3.0);
        for (int n = 1; n <= harmonics; ++n)
            amplitudes[n - 1] = harmonicAmplitude(n, 0.0, cutoff);
        amplitudes[0] += 0.35;  // weight under the saw
        signal[i] = float(additive(cycles, amplitudes));
    }
    XmInstrument result = instrument("bass", signal, tuning);
    loop(result, attackCycles * wavePeriod, wavePeriod);
    result.volumeEnvelope = envelope({{0, 64}, {6, 50}, {20, 44}}, 2);
    result.fadeout = 3000;
    return result;
}

// Five detuned saws and a soft octave over a loop of 128 cycles: each oscillator runs a whole
// number of cycles in the loop (126–130), so the beating repeats seamlessly.
XmInstrument makePad()
{
    const SampleTuning tuning = tuningForPeriod(wavePeriod);
    const int loopCycles = 128, harmonics = 24;
    const int frames = loopCycles * wavePeriod;
    struct Oscillator { int cycles; double gain; };
    static const Oscillator oscillators[] = {{126, 0.5}, {127, 0.8}, {128, 1.0}, {129, 0.8}, {130, 0.5}, {256, 0.22}};
    std::vector<float> signal(frames, 0.0f);
    Noise phases(0x50414453u);
    for (const Oscillator& oscillator : oscillators) {
        const int count = oscillator.cycles > loopCycles * 3 / 2 ? harmonics / 2 : harmonics;
        std::vector<double> amplitudes(count);
        for (int n = 1; n <= count; ++n)
            amplitudes[n - 1] = oscillator.gain * harmonicAmplitude(n, 0.0, 7.0);
        const double offset = 0.5 * (phases.next() + 1.0);
        for (int i = 0; i < frames; ++i)
            signal[i] += float(additive(double(oscillator.cycles) * i / frames + offset, amplitudes));
    }
    XmInstrument result = instrument("pad", signal, tuning);
    loop(result, 0, frames);
    result.volumeEnvelope = envelope({{0, 12}, {20, 50}, {44, 64}}, 2);
    result.fadeout = 600;
    return result;
}

// Saw and square mixed, two slightly detuned oscillators, delayed vibrato.
XmInstrument makeLead()
{
    const SampleTuning tuning = tuningForPeriod(wavePeriod);
    const int loopCycles = 128, harmonics = 18;
    const int frames = loopCycles * wavePeriod;
    std::vector<double> amplitudes(harmonics);
    for (int n = 1; n <= harmonics; ++n)
        amplitudes[n - 1] = harmonicAmplitude(n, 0.0, 10.0) * (n % 2 == 1 ? 1.0 : 0.55);
    std::vector<double> detuned(amplitudes);
    for (double& amplitude : detuned)
        amplitude *= 0.4;
    std::vector<float> signal(frames);
    for (int i = 0; i < frames; ++i)
        signal[i] = float(additive(double(loopCycles) * i / frames, amplitudes) +
                          additive(double(loopCycles + 1) * i / frames + 0.25, detuned));
    XmInstrument result = instrument("lead", signal, tuning);
    loop(result, 0, frames);
    result.volumeEnvelope = envelope({{0, 64}, {6, 56}, {24, 50}}, 2);
    result.fadeout = 1800;
    result.vibratoType = 0;
    result.vibratoSweep = 40;
    result.vibratoDepth = 4;
    result.vibratoRate = 10;
    return result;
}

// A quarter-duty pulse whose brightness falls from 10 harmonics to 3 over 48 cycles.
XmInstrument makePluck()
{
    const SampleTuning tuning = tuningForPeriod(wavePeriod);
    const int attackCycles = 48, harmonics = 10;
    std::vector<float> signal((attackCycles + 1) * wavePeriod);
    std::vector<double> amplitudes(harmonics);
    for (int i = 0; i < int(signal.size()); ++i) {
        const double cycles = double(i) / wavePeriod;
        const double x = std::min(cycles / attackCycles, 1.0);
        const double cutoff = 3.0 + 7.0 * std::pow(1.0 - x, 2.0);
        for (int n = 1; n <= harmonics; ++n)
            amplitudes[n - 1] = harmonicAmplitude(n, 0.25, cutoff);
        signal[i] = float(additive(cycles, amplitudes));
    }
    XmInstrument result = instrument("pluck", signal, tuning);
    loop(result, attackCycles * wavePeriod, wavePeriod);
    result.volumeEnvelope = envelope({{0, 64}, {4, 44}, {12, 24}, {36, 8}, {70, 0}});
    result.fadeout = 3000;
    return result;
}

// Inharmonic partials, each with its own decay: a struck bell, C-4 at 261.6 Hz.
XmInstrument makeBell()
{
    const SampleTuning tuning = tuningForRate(lowRate);
    const int frames = int(3.0 * tuning.rate);
    struct Partial { double ratio, gain, decay; };
    static const Partial partials[] = {{1.0, 1.0, 2.0},  {2.0, 0.5, 1.3},   {3.0, 0.3, 0.8},
                                       {4.16, 0.22, 0.5}, {5.43, 0.14, 0.32}, {6.79, 0.08, 0.2}};
    std::vector<float> signal(frames, 0.0f);
    for (int i = 0; i < frames; ++i) {
        const double t = i / tuning.rate;
        double sum = 0.0;
        for (const Partial& partial : partials)
            sum += partial.gain * std::exp(-t / partial.decay) * std::sin(2.0 * pi * showMiddleCHz * partial.ratio * t);
        signal[i] = float(sum * std::min(1.0, t / 0.003));
    }
    fadeTail(signal, int(0.1 * tuning.rate));
    XmInstrument result = instrument("bell", signal, tuning);
    result.volumeEnvelope = envelope({{0, 64}, {80, 40}, {140, 0}});
    result.fadeout = 1500;
    return result;
}

}  // namespace

std::vector<XmInstrument> synthesiseShowInstruments()
{
    std::vector<XmInstrument> instruments(showInstrumentCount);
    instruments[instrumentKick - 1] = makeKick();
    instruments[instrumentSnare - 1] = makeSnare();
    instruments[instrumentClosedHat - 1] = makeClosedHat();
    instruments[instrumentOpenHat - 1] = makeOpenHat();
    instruments[instrumentCrash - 1] = makeCrash();
    instruments[instrumentTom - 1] = makeTom();
    instruments[instrumentRiser - 1] = makeRiser();
    instruments[instrumentBass - 1] = makeBass();
    instruments[instrumentPad - 1] = makePad();
    instruments[instrumentLead - 1] = makeLead();
    instruments[instrumentPluck - 1] = makePluck();
    instruments[instrumentBell - 1] = makeBell();
    return instruments;
}
