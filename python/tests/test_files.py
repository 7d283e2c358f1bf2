"""Signal files and value text files."""

import numpy as np
import pytest

import railmeas


def signal_file(path, samples, header=railmeas.SIGNAL_FILE_HEADER_SIZE, tail=b""):
    path.write_bytes(b"\x07" * header + np.asarray(samples, dtype="<f4").tobytes() + tail)
    return path


def test_signal_file_is_read_or_mapped_like_the_library(tmp_path):
    samples = np.array([1.5, np.nan, -2.25, 6000.125], dtype=np.float32)
    path = signal_file(tmp_path / "a.dat", samples, tail=b"\x01\x02")  # a partial sample is ignored
    copy = railmeas.read_signal_file(path)
    mapped = railmeas.read_signal_file(path, mmap=True)
    assert not isinstance(copy, np.memmap)
    assert isinstance(mapped, np.memmap) and not mapped.flags.writeable
    read = railmeas._core.read_signal_file(str(path))
    for got in (copy, mapped, read):
        assert got.dtype == np.float32
        assert got.tobytes() == samples.tobytes()


def test_signal_file_read_by_default_outlives_a_truncated_file(tmp_path):
    """A recorder rewriting the file: the array read by default keeps its
    values (a map of it would die with SIGBUS on the first read)."""
    samples = np.arange(100_000, dtype=np.float32)
    path = signal_file(tmp_path / "rec.dat", samples)
    got = railmeas.read_signal_file(path)
    with open(path, "r+b") as f:
        f.truncate(railmeas.SIGNAL_FILE_HEADER_SIZE)
    assert got.sum(dtype=np.float64) == samples.sum(dtype=np.float64)


@pytest.mark.parametrize("size", [0, railmeas.SIGNAL_FILE_HEADER_SIZE, railmeas.SIGNAL_FILE_HEADER_SIZE + 3])
def test_signal_file_without_a_sample_is_empty(tmp_path, size):
    path = tmp_path / "empty.dat"
    path.write_bytes(b"\0" * size)
    if size < railmeas.SIGNAL_FILE_HEADER_SIZE:
        with pytest.raises(OSError, match="too short for a signal file"):
            railmeas.read_signal_file(path)
    else:
        assert len(railmeas.read_signal_file(path)) == 0


def test_unreadable_paths_raise_the_systems_exceptions_with_errno(tmp_path):
    import errno
    import os

    locked = signal_file(tmp_path / "locked.dat", [1.0])
    locked.chmod(0)
    cases = [
        (tmp_path / "missing.dat", FileNotFoundError, errno.ENOENT),
        (tmp_path, IsADirectoryError, errno.EISDIR),
    ]
    if os.geteuid() != 0:  # root reads any file
        cases.append((locked, PermissionError, errno.EACCES))
    for mmap in (False, True):
        for path, error, number in cases:
            with pytest.raises(error) as raised:
                railmeas.read_signal_file(path, mmap=mmap)
            assert raised.value.errno == number, (path, mmap)
            assert raised.value.filename == str(path)


def test_a_text_channel_is_refused_as_a_recording(tmp_path):
    """The tool's one-value-per-line copy of a recording read as 32-bit
    floats gives tiny values that all pass as samples; it is refused by its
    name and, renamed to .dat, by its bytes."""
    text = "".join("%g\n" % (-300 + (i % 600)) for i in range(5000))
    for name, why in (("Signal_YCat.csv", "not a recording by its name"),
                      ("Signal_YCat.txt", "not a recording by its name"),
                      ("copy.dat", "its samples are text")):
        path = tmp_path / name
        path.write_text(text)
        with pytest.raises(ValueError, match=why) as refused:
            railmeas.read_signal_file(path)
        assert "railmeas.read_text_channel" in str(refused.value) and str(path) in str(refused.value)
    # A recording whose header is text but whose samples are floats is read.
    path = tmp_path / "header.dat"
    path.write_bytes(text.encode()[: railmeas.SIGNAL_FILE_HEADER_SIZE] + np.arange(100, dtype="<f4").tobytes())
    assert railmeas.read_signal_file(path).tolist() == list(range(100))


def test_values_are_written_as_the_tool_writes_them(tmp_path):
    path = tmp_path / "values.csv"
    railmeas.write_values(path, np.array([1.0, 0.1234567, np.nan, -np.inf, 1e-7, 123456789.0]))
    assert path.read_text() == "1\n0.123457\nnan\n-inf\n1e-07\n1.23457e+08\n"
    railmeas.write_values(path, np.array([2.5], dtype=np.float32)[::1])
    assert path.read_text() == "2.5\n"


def test_raw_samples_read_back_the_same_and_digits_are_chosen(tmp_path):
    path = tmp_path / "values.csv"
    rng = np.random.default_rng(3)
    samples = (5300 + 200 * rng.standard_normal(5000)).astype(np.float32)
    samples[::50] = np.nan
    railmeas.write_values(path, samples)
    back = np.array([np.float32(t) for t in path.read_text().split()], dtype=np.float32)
    assert back.tobytes() == samples.tobytes()
    for digits, text in [(None, "6.12346e+06\n"), (8, "6123456.7\n"), ("exact", "6123456.7\n")]:
        railmeas.write_values(path, np.array([6123456.7]), digits=digits)
        assert path.read_text() == text, digits
    for bad in (0, 18, "six", 2.5, True):
        with pytest.raises(ValueError, match="digits"):
            railmeas.write_values(path, np.array([1.0]), digits=bad)
        assert path.read_text() == "6123456.7\n"  # left as it was


def test_unwritable_values_file_is_an_os_error(tmp_path):
    with pytest.raises(OSError):
        railmeas.write_values(tmp_path / "no" / "such" / "folder.csv", np.zeros(3))
    with pytest.raises(TypeError):
        railmeas.write_values(tmp_path / "ints.csv", np.arange(3))
