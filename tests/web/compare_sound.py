#!/usr/bin/env python3
"""Compares the sound the page's audio worklet played with the song as capture renders it.

    compare_sound.py TAP REFERENCE RATE FROM_SECONDS

TAP: float32 samples the worklet played from the first sound of the play on (the page's tap=,
the left channel); REFERENCE: the song's left channel from FROM_SECONDS on, float32 at RATE.
Prints one line
    lag_ms=A later_lag_ms=B correlation=C later_correlation=D longest_silence_ms=E
where A is where in the reference the tap's first half matches best (ms after FROM_SECONDS),
B the same for its second half less the first half's length (equal to A when nothing was lost
or repeated between them), C and D the match (Pearson correlation of the two loudness envelopes,
10 ms windows) and E the longest run of exact zeros in the tap (a gap in the sound).
"""
import array
import math
import sys

WINDOW_MS = 10


def envelope(samples, rate):
    n = int(rate * WINDOW_MS / 1000)
    return [math.sqrt(sum(v * v for v in samples[i:i + n]) / n) for i in range(0, len(samples) - n + 1, n)]


def correlation(a, b):
    count = len(a)
    ma = sum(a) / count
    mb = sum(b) / count
    da = [x - ma for x in a]
    db = [y - mb for y in b]
    denominator = math.sqrt(sum(x * x for x in da) * sum(y * y for y in db))
    return sum(x * y for x, y in zip(da, db)) / denominator if denominator > 0 else 0.0


def best_lag(part, reference):
    best = (-2.0, 0)
    for lag in range(0, len(reference) - len(part) + 1):
        best = max(best, (correlation(part, reference[lag:lag + len(part)]), lag))
    return best


def main():
    tap_path, reference_path, rate, _ = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    tap = array.array("f")
    tap.frombytes(open(tap_path, "rb").read())
    reference = array.array("f")
    reference.frombytes(open(reference_path, "rb").read())
    silence = run = 0
    for v in tap:
        run = run + 1 if v == 0.0 else 0
        silence = max(silence, run)
    tap_env = envelope(tap, rate)
    ref_env = envelope(reference, rate)
    half = len(tap_env) // 2
    first_c, first_lag = best_lag(tap_env[:half], ref_env)
    later_c, later_lag = best_lag(tap_env[half:], ref_env)
    print("lag_ms=%d later_lag_ms=%d correlation=%.3f later_correlation=%.3f longest_silence_ms=%.1f" % (
        first_lag * WINDOW_MS, (later_lag - half) * WINDOW_MS, first_c, later_c, silence / rate * 1000))


if __name__ == "__main__":
    main()
