// Sound building blocks; see synth.h.
#include "tools/musicgen/synth.h"

#include "tools/musicwriter/musiccomposition.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;
// A sample with relative note 0 and finetune 0 plays at this rate at C-4.
constexpr double c4BaseRate = 8363.0;

SampleTuning nearestTuning(double rate)
{
    const double semitones = 12.0 * std::log2(rate / c4BaseRate);
    const long note = std::lround(semitones);                       // nearest whole semitone
    // For 44100 Hz, semitones is about 28.78, so note becomes 29 and fine becomes -28.
    const long fine = std::lround((semitones - double(note)) * 128.0);  // then 1/128ths, within ±64
    SampleTuning tuning;
    tuning.relativeNote = static_cast<std::int8_t>(note);
    tuning.finetune = static_cast<std::int8_t>(fine);
    // The rate is rebuilt from the rounded values, so a caller that synthesises at it matches what
    // the stored tuning plays.
    tuning.rate = c4BaseRate * std::pow(2.0, (double(note) + double(fine) / 128.0) / 12.0);
    return tuning;
}

}  // namespace

SampleTuning tuningForRate(double rate)
{
    return nearestTuning(rate);
}

SampleTuning tuningForPeriod(int period)
{
    return nearestTuning(showMiddleCHz * period);
}

float Noise::next()
{
    // A zero state would stay zero through all three shifts; the constructor replaces a zero seed
    // with 1.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(double(state) / 2147483648.0 - 1.0);
}

OnePole::OnePole(double cutoff, double rate)
    : coefficient(float(1.0 - std::exp(-2.0 * pi * cutoff / rate)))
{
}

float OnePole::lowPass(float input)
{
    // The filter moves a fixed fraction of the remaining distance towards the input on each call,
    // so call it once per frame, in order.
    low += coefficient * (input - low);
    return low;
}

float OnePole::highPass(float input)
{
    // This advances the same low state as lowPass, so each filter in a chain needs its own object.
    return input - lowPass(input);
}

float BandPass::process(float input, double cutoff, double rate)
{
    // Chamberlin's form, run twice per frame so that high cutoffs stay stable.
    const double f = 2.0 * std::sin(pi * std::min(cutoff, rate / 6.0) / (2.0 * rate));
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes take the same input; band is updated before low, which uses the new value.
        const double high = input - low - damping * band;
        band += f * high;
        low += f * band;
    }
    return float(band);
}

double harmonicAmplitude(int n, double pulseWidth, double cutoff)
{
    double amplitude = 1.0 / n;
    if (pulseWidth > 0.0)
        amplitude *= std::sin(pi * n * pulseWidth) * 2.0;
    const double ratio = n / cutoff;
    // At n equal to cutoff the gain is about 0.71, at twice the cutoff about 0.24.
    return amplitude / std::sqrt(1.0 + ratio * ratio * ratio * ratio);
}

double additive(double phase, const std::vector<double>& amplitudes)
{
    double sum = 0.0;
    const double angle = 2.0 * pi * phase;
    for (std::size_t i = 0; i < amplitudes.size(); ++i)
        if (amplitudes[i] != 0.0)
            sum += amplitudes[i] * std::sin(angle * double(i + 1));
    return sum;
}

void fadeTail(std::vector<float>& signal, int frames)
{
    const int size = int(signal.size());
    // A fade longer than the signal is shortened to cover all of it.
    frames = std::min(frames, size);
    for (int i = 0; i < frames; ++i)
        signal[size - 1 - i] *= float(i) / float(frames);
}

std::vector<std::int16_t> toPcm(const std::vector<float>& signal, double peak)
{
    float largest = 0.0f;
    for (float value : signal)
        largest = std::max(largest, std::fabs(value));
    // A silent or empty signal gets scale 0, which avoids dividing by zero.
    const double scale = largest > 0.0f ? peak * 32767.0 / largest : 0.0;
    std::vector<std::int16_t> out(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const long value = std::lround(signal[i] * scale);
        out[i] = static_cast<std::int16_t>(std::clamp(value, -32767L, 32767L));
    }
    return out;
}
