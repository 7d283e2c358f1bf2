"""The channel filters: equal to the C++ library, every input layout, bad input."""

import threading
import time

import numpy as np
import pytest

import railmeas
from conftest import equal_with_nan

HEIGHT_CASES = [
    {},
    {"minimum_distance": 5000.0, "maximum_distance": 6000.0, "median_window": 7, "average_window": 4},
    {"median_window": 1, "average_window": 1},
]
STAGGER_CASES = [
    {},
    {"maximum_distance": 250.0, "insensitivity_range": 20.0, "median_window": 5, "average_window": 25},
    {"insensitivity_range": 0.0, "median_window": 1, "average_window": 1},
]


def driver_args(kind, params):
    if kind == "height":
        p = {"minimum_distance": 4000.0, "maximum_distance": 8000.0, "median_window": 3, "average_window": 10}
        p.update(params)
        return p["minimum_distance"], p["maximum_distance"], p["median_window"], p["average_window"]
    p = {"maximum_distance": 500.0, "insensitivity_range": 100.0, "median_window": 3, "average_window": 10}
    p.update(params)
    return p["maximum_distance"], p["insensitivity_range"], p["median_window"], p["average_window"]


@pytest.mark.parametrize(
    "kind,params",
    [("height", p) for p in HEIGHT_CASES] + [("stagger", p) for p in STAGGER_CASES],
)
def test_catenary_filters_equal_the_library(example_dir, reference, kind, params):
    path = example_dir / ("Signal_ZCat.dat" if kind == "height" else "Signal_YCat.dat")
    expected = reference(kind, path, *driver_args(kind, params))
    samples = railmeas.read_signal_file(path)
    if kind == "height":
        got = railmeas.filter_height(samples, **params)
    else:
        got, turning = railmeas.filter_stagger(samples, **params)
        expected, expected_turning = expected[: len(samples)], expected[len(samples) :].reshape(-1, 2)
        assert len(turning) > 10
        assert equal_with_nan(turning["index"], expected_turning[:, 0])
        assert equal_with_nan(turning["value"], expected_turning[:, 1])
        # The filtered signal keeps the turning points' values.
        assert equal_with_nan(got[turning["index"]], turning["value"])
    assert got.dtype == np.float64 and got.flags.c_contiguous
    assert equal_with_nan(got, expected)


def test_every_layout_gives_the_same_values(example_dir):
    """float32 in place, float64, and strided views (copied) agree with each other."""
    samples = np.array(railmeas.read_signal_file(example_dir / "Signal_ZCat.dat")[:20000])
    plain = railmeas.filter_height(samples)
    assert equal_with_nan(railmeas.filter_height(samples.astype(np.float64)), plain)
    doubled = np.repeat(samples, 2)
    assert equal_with_nan(railmeas.filter_height(doubled[::2]), plain)
    assert equal_with_nan(railmeas.filter_height(samples[::-1].copy()[::-1]), plain)
    # A list of numbers is taken as float64.
    assert equal_with_nan(railmeas.filter_height(samples[:50].tolist()), railmeas.filter_height(
        samples[:50].astype(np.float64)))


@pytest.mark.parametrize("params", HEIGHT_CASES + [{"median_window": 7, "average_window": 25}])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_height_in_parts_equals_one_pass(params, dtype):
    """Cut into parts filtered on threads of their own, every value stays the single pass's."""
    rng = np.random.default_rng(11)
    samples = (5600 + 300 * np.sin(np.arange(5000) / 40.0) + rng.normal(0, 20, 5000)).astype(dtype)
    samples[rng.integers(0, 5000, 200)] = np.nan
    samples[rng.integers(0, 5000, 50)] = 9000.0
    samples[2000:2100] = np.nan
    one = railmeas.filter_height(samples, threads=1, **params)
    for threads in (2, 3, 7, 64, 500):
        assert equal_with_nan(railmeas.filter_height(samples, threads=threads, **params), one), threads
    assert equal_with_nan(railmeas.filter_height(samples, **params), one)


@pytest.mark.parametrize("params", [{}, {"median_window": 101, "average_window": 301}])
def test_long_height_signal_in_stretches_equals_the_library(reference, tmp_path, params):
    """Long signals go through stretches and parts; the values stay the library's single pass."""
    rng = np.random.default_rng(12)
    n = 700_001
    samples = (5600 + 300 * np.sin(np.arange(n) / 700.0) + rng.normal(0, 20, n)).astype(np.float32)
    samples[rng.integers(0, n, 2000)] = np.nan
    samples[rng.integers(0, n, 500)] = 9000.0
    samples[262_000:262_300] = np.nan  # across the first stretch boundary
    path = tmp_path / "long.dat"
    path.write_bytes(b"\0" * railmeas.SIGNAL_FILE_HEADER_SIZE + samples.astype("<f4").tobytes())
    expected = reference("height", path, *driver_args("height", params))
    for threads in (1, 3, None):
        assert equal_with_nan(railmeas.filter_height(samples, threads=threads, **params), expected), threads


def test_stagger_shared_out_among_threads_equals_one_thread():
    rng = np.random.default_rng(13)
    i = np.arange(1_500_000)
    samples = 300 * (2 * np.abs((i / 900.0) % 2 - 1) - 1) + rng.normal(0, 3, len(i))
    samples[rng.integers(0, len(i), 3000)] = np.nan
    one, turning = railmeas.filter_stagger(samples, threads=1)
    for threads in (3, None):
        filtered, shared_turning = railmeas.filter_stagger(samples, threads=threads)
        assert equal_with_nan(filtered, one) and np.array_equal(shared_turning, turning), threads


def test_results_own_their_memory(example_dir):
    samples = np.array(railmeas.read_signal_file(example_dir / "Signal_ZCat.dat")[:1000])
    out = railmeas.filter_height(samples)
    assert not np.shares_memory(out, samples)
    samples[:] = 0
    assert out[500] > 4000


def shrinking_windows(samples, length):
    """The samples of each output's centred window, shrunk at both ends."""
    n = len(samples)
    for k in range(n):
        h = min(k, (length - 1) // 2, n - 1 - k)
        window = samples[k - h : k + h + 1]
        yield window[~np.isnan(window)]


def plain_median(samples, length):
    return np.array([np.median(w) if len(w) else np.nan for w in shrinking_windows(samples, length)])


def plain_average(samples, length):
    return np.array([np.mean(w) if len(w) else np.nan for w in shrinking_windows(samples, length | 1)])


@pytest.mark.parametrize("length", [1, 3, 5, 9])
def test_window_filters_against_plain_twins(length):
    rng = np.random.default_rng(length)
    samples = rng.normal(size=200)
    samples[rng.integers(0, 200, 30)] = np.nan
    samples[100:110] = np.nan
    assert np.allclose(railmeas.median_filter(samples, length), plain_median(samples, length), equal_nan=True,
                       rtol=0, atol=1e-15)
    assert np.allclose(railmeas.average_filter(samples, length), plain_average(samples, length), equal_nan=True,
                       rtol=0, atol=1e-12)
    # An even average length is taken as the next odd one.
    assert equal_with_nan(railmeas.average_filter(samples, 4), railmeas.average_filter(samples, 5))


def test_range_filter():
    got = railmeas.range_filter(np.array([1.0, 5.0, np.nan, 9.0, 3.0], dtype=np.float32), 2.0, 5.0)
    assert equal_with_nan(got, [np.nan, 5.0, np.nan, np.nan, 3.0])


def wrong(values, *rest):
    return np.concatenate([np.full(n, v) for n, v in [values, *rest]])


# Channels the tool refuses as read wrongly, and its reason (after "FILE: ").
UNTRUSTED = [
    ("height", wrong((100, 5.3)), "all 100 samples lie outside 4000..8000; is this a stagger recording?"),
    ("height", wrong((1, 5.3)), "the one sample lies outside 4000..8000; is this a stagger recording?"),
    ("height", wrong((50, np.nan), (50, 9e4)),
     "none of the 100 samples is valid: 50 lie outside 4000..8000, 50 are missing; is this a stagger recording?"),
    ("height", wrong((30, 9e4), (70, 5300.0)),
     "30 of its 100 samples (30%) lie outside 4000..8000, more than a quarter: was it read right? Likely causes: "
     "a header of another size (every sample shifted), a stagger recording, "),
    ("stagger", wrong((99, 5300.0), (1, 10.0)),
     "99 of its 100 samples (99%) lie outside -500..500, more than a quarter: was it read right? Likely causes: "
     "a header of another size (every sample shifted), a height recording, "),
    ("stagger", wrong((100, np.nan)), "all 100 samples are missing (nan); is the recording complete?"),
    ("stagger", np.empty(0), "holds no samples; is the recording complete?"),
]


def channel_filter(kind):
    return railmeas.filter_height if kind == "height" else lambda s, **o: railmeas.filter_stagger(s, **o)[0]


@pytest.mark.parametrize("kind,samples,reason", UNTRUSTED)
def test_untrusted_channels_are_refused_with_the_tools_reason(tmp_path, reference, kind, samples, reason):
    # The tool's reason for the same channel written as text.
    path = tmp_path / ("run_ZCat.csv" if kind == "height" else "run_YCat.csv")
    path.write_text("".join("%r\n" % v for v in samples))
    import os
    import subprocess

    done = subprocess.run([os.environ["RAILMEAS_EXE"], kind, str(path)], capture_output=True, text=True)
    assert done.returncode == 1 and f"railmeas: error: {path}: {reason}" in done.stderr
    for dtype in (np.float64, np.float32):
        with pytest.raises(ValueError) as refused:
            channel_filter(kind)(samples.astype(dtype))
        message = str(refused.value)
        assert message.startswith("samples: " + reason)
        if "more than a quarter" in reason:
            bounds = "minimum_distance and maximum_distance" if kind == "height" else "maximum_distance"
            assert message.endswith(
                f"samples in another unit than {bounds}. allow_out_of_range=True takes it as it is")
    # Taken as it is when allowed: the library's values for the same samples.
    allowed = channel_filter(kind)(samples.astype(np.float32), allow_out_of_range=True)
    recording = tmp_path / "run.dat"
    recording.write_bytes(bytes(railmeas.SIGNAL_FILE_HEADER_SIZE) + samples.astype("<f4").tobytes())
    assert equal_with_nan(allowed, reference(kind, recording, *driver_args(kind, {})))


def test_a_quarter_out_of_range_is_still_taken():
    samples = wrong((25, 9e4), (75, 5300.0))  # a quarter exactly: dropouts, not a wrong reading
    assert equal_with_nan(railmeas.filter_height(samples), railmeas.filter_height(samples, allow_out_of_range=True))
    assert not np.isnan(railmeas.filter_height(samples)[30:]).any()
    with pytest.raises(TypeError, match="allow_out_of_range"):
        railmeas.filter_height(samples, allow_out_of_range="yes")


def test_nan_everywhere_and_empty_signals_when_allowed():
    nan = np.full(100, np.nan)
    assert np.isnan(railmeas.filter_height(nan, allow_out_of_range=True)).all()
    filtered, turning = railmeas.filter_stagger(nan, allow_out_of_range=True)
    assert np.isnan(filtered).all() and len(filtered) == 100 and len(turning) == 0
    for f in (lambda s: railmeas.filter_height(s, allow_out_of_range=True),
              lambda s: railmeas.filter_stagger(s, allow_out_of_range=True)[0],
              lambda s: railmeas.median_filter(s, 3), lambda s: railmeas.average_filter(s, 3)):
        assert len(f(np.empty(0))) == 0


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: railmeas.filter_height(np.zeros((2, 5))), ValueError, "1-dimensional"),
        (lambda: railmeas.filter_height(np.zeros(5, dtype=np.complex128)), TypeError, "float32 or float64"),
        (lambda: railmeas.filter_height(["a", "b"]), TypeError, "array of numbers"),
        (lambda: railmeas.filter_height(np.zeros(5), median_window=4), ValueError, "median_window"),
        (lambda: railmeas.filter_height(np.zeros(5), median_window=-1), ValueError, "median_window"),
        (lambda: railmeas.filter_height(np.zeros(5), average_window=0), ValueError, "average_window"),
        (lambda: railmeas.filter_height(np.zeros(5), average_window=railmeas.MAX_WINDOW_LENGTH + 1),
         ValueError, "average_window"),
        (lambda: railmeas.filter_height(np.zeros(5), minimum_distance=9000.0), ValueError, "minimum_distance"),
        (lambda: railmeas.filter_height(np.zeros(5), maximum_distance=np.nan), ValueError, "minimum_distance"),
        (lambda: railmeas.filter_stagger(np.zeros(5), maximum_distance=0.0), ValueError, "maximum_distance"),
        (lambda: railmeas.filter_stagger(np.zeros(5), insensitivity_range=-1.0), ValueError, "insensitivity_range"),
        (lambda: railmeas.median_filter(np.zeros(5), 2), ValueError, "window"),
        (lambda: railmeas.filter_height(np.zeros(5), threads=0), ValueError, "threads"),
        (lambda: railmeas.range_filter(np.zeros(5), 100.0, -100.0), ValueError,
         r"^low must be a number below high \(given: 100 and -100\)$"),
        (lambda: railmeas.range_filter(np.zeros(5), np.nan, 1.0), ValueError, r"^low must be a number below high"),
    ],
)
def test_bad_input_is_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize(
    "call,message",
    [
        # The library's own rule and message, in the Python names; the same
        # text the tool gives with its option names.
        (lambda: railmeas.filter_stagger(np.zeros(5), median_window=4),
         "median_window 4: the median window must be an odd number of samples (1, 3, 5, ... up to 1000001)"),
        (lambda: railmeas.filter_height(np.zeros(5), average_window=0),
         "average_window 0: the average window must be 1 to 1000001 samples"),
        (lambda: railmeas.filter_stagger(np.zeros(5), maximum_distance=-1.0),
         "maximum_distance must be a number greater than 0 (given: -1)"),
        (lambda: railmeas.filter_stagger(np.zeros(5), insensitivity_range=np.inf),
         "insensitivity_range must be a number of 0 or more (given: inf)"),
        (lambda: railmeas.filter_height(np.zeros(5), minimum_distance=9000.0),
         "minimum_distance must be a number below maximum_distance (given: 9000 and 8000)"),
        (lambda: railmeas.median_filter(np.zeros(5), 2 ** 31),
         "window 2147483648: the median window must be an odd number of samples (1, 3, 5, ... up to 1000001)"),
        (lambda: railmeas.average_filter(np.zeros(5), -3), "window -3: the average window must be 1 to 1000001 samples"),
    ],
)
def test_refusals_name_the_argument_and_the_range(call, message):
    with pytest.raises(ValueError) as refused:
        call()
    assert str(refused.value) == message


def test_range_filter_takes_infinite_bounds():
    x = np.array([-np.inf, -1e300, 0.0, 1e300, np.inf])
    kept = railmeas.range_filter(x, -np.inf, 0.0)
    assert list(kept[:3]) == [-np.inf, -1e300, 0.0] and np.isnan(kept[3:]).all()


def test_filters_release_the_gil():
    """Another Python thread runs while a filter computes.

    A thread that notes the time whenever it runs cannot run at all while a
    call holds the GIL; with the GIL released it runs throughout the call. So
    the middle third of a long call either holds its notes or, with the GIL
    held, none: no comparison of durations, which a busy machine would blur.
    """
    samples = np.random.default_rng(1).normal(6000.0, 100.0, 3_000_000)
    railmeas.filter_height(samples, threads=1)

    for _ in range(3):
        seen = []
        stop = threading.Event()

        def note():
            while not stop.is_set():
                seen.append(time.perf_counter())

        watcher = threading.Thread(target=note)
        watcher.start()
        time.sleep(0.01)
        start = time.perf_counter()
        railmeas.filter_height(samples, threads=1)
        end = time.perf_counter()
        stop.set()
        watcher.join()
        third = (end - start) / 3
        inside = [t for t in seen if start + third < t < end - third]
        if inside:
            return
    pytest.fail("no other thread ran during the middle of three filter_height calls: the GIL is held")


def test_big_endian_floats_give_what_native_ones_give(tmp_path):
    """Arrays read from a big-endian file are taken in either width."""
    rng = np.random.default_rng(8)
    samples = rng.normal(5500.0, 50.0, 3000)
    lines = np.array([[0, 0, 1, 0], [1, 0, 2, 0.5], [2, 0.5, 2, 2]])
    calls = {
        "median_filter": lambda a: railmeas.median_filter(a, 5),
        "average_filter": lambda a: railmeas.average_filter(a, 4),
        "filter_height": lambda a: railmeas.filter_height(a),
        "filter_stagger": lambda a: railmeas.filter_stagger(a - 5500.0)[0],
    }
    for width in ("f8", "f4"):
        native = samples.astype("<" + width)
        swapped = samples.astype(">" + width)
        for name, call in calls.items():
            assert np.array_equal(call(native), call(swapped), equal_nan=True), (name, width)
        assert np.array_equal(railmeas.segment(lines.astype(">" + width)), railmeas.segment(lines), equal_nan=True)
    path = tmp_path / "v.csv"
    railmeas.write_values(path, np.array([1.5, -2.0], dtype=">f8"))
    assert path.read_text() == "1.5\n-2\n"
