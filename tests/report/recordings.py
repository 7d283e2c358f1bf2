"""Synthetic night recordings for the report's tests and benchmark: .dat
signal files (8192-byte header, then little-endian float32 samples) with
known exceedances, missing stretches and spikes."""

import numpy as np

HEADER = 8192


def write_dat(path, samples):
    with open(path, "wb") as f:
        f.write(b"\0" * HEADER)
        f.write(np.asarray(samples, dtype="<f4").tobytes())


def read_dat(path):
    """The samples of a signal file written by write_dat."""
    with open(path, "rb") as f:
        f.seek(HEADER)
        return np.frombuffer(f.read(), dtype="<f4")


def stagger(n, seed, span=250, amplitude=200.0, wide=(), gaps=(), spikes=()):
    """A zigzag between supports every `span` samples; `wide` lists support
    numbers whose swing reaches 340 mm, `gaps` (first, count) stretches of
    NaN, `spikes` single samples far out of range."""
    rng = np.random.default_rng(seed)
    i = np.arange(n, dtype=np.float64)
    phase = (i % (2 * span)) / span  # 0..2
    tri = np.where(phase < 1, phase, 2 - phase) * 2 - 1  # -1..1
    peaks = np.full(n // span + 2, amplitude)
    for w in wide:
        if w < len(peaks):
            peaks[w] = 340.0
    # The swing towards a support takes that support's amplitude.
    support = np.rint(i / span).astype(np.int64)
    v = tri * peaks[support] + rng.normal(0, 3, n)
    for first, count in gaps:
        v[first:first + count] = np.nan
    for s in spikes:
        v[s] = 900.0
    return v


def height(n, seed, lows=(), highs=(), gaps=()):
    """About 5300 mm sagging between supports; `lows`/`highs` (first, count)
    stretches at 5050 / 5650 mm, `gaps` (first, count) of NaN."""
    rng = np.random.default_rng(seed)
    i = np.arange(n, dtype=np.float64)
    v = 5300.0 - 40.0 * np.sin(np.pi * (i % 250) / 250) + rng.normal(0, 2, n)
    for first, count in lows:
        v[first:first + count] = 5050.0 + rng.normal(0, 2, count)
    for first, count in highs:
        v[first:first + count] = 5650.0 + rng.normal(0, 2, count)
    for first, count in gaps:
        v[first:first + count] = np.nan
    return v
