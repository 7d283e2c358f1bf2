"""Shared fixtures: the example data and the C++ reference driver."""

import os
import subprocess

import numpy as np
import pytest


def _tool(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.fail(f"{variable} must name the built program (ctest sets it)")
    return path


@pytest.fixture(scope="session")
def example_dir(tmp_path_factory):
    """The example recordings and profile, as the example generator writes them."""
    folder = tmp_path_factory.mktemp("example")
    subprocess.run([_tool("RAILMEAS_EXAMPLEGEN"), str(folder)], check=True)
    return folder


@pytest.fixture(scope="session")
def reference():
    """reference(*args): the C++ library's values for a driver command."""
    driver = _tool("RAILMEAS_REFERENCE_DRIVER")

    def run(*args):
        done = subprocess.run([driver, *map(str, args)], check=True, capture_output=True)
        return np.frombuffer(done.stdout, dtype="<f8")

    return run


@pytest.fixture(scope="session")
def tool():
    """tool(*args): runs the railmeas tool; its standard output."""
    program = _tool("RAILMEAS_EXE")

    def run(*args):
        return subprocess.run([program, *map(str, args)], check=True, capture_output=True, text=True).stdout

    return run


def rail_side(worn=True):
    """A right side of a power rail in metres, as y, z rows: a foot falling
    gently outwards from the edge at z 0.2, a face tilted by 0.001 over 0.12
    with a 0.4 mm wear bump at z 0.26, a top at z 0.35."""
    k = 0.001 / 0.12
    rows = [(0.030 - 0.001 * i, 0.2 - 0.00005 * (30 - i)) for i in range(31)]
    for i in range(1, 151):
        z = 0.2 + 0.001 * i
        y = k * (z - 0.2)
        if worn and 0.25 < z < 0.27:
            y += 0.0004 * np.sin((z - 0.25) / 0.02 * np.pi)
        rows.append((y, z))
    rows += [(k * 0.15 + 0.001 * i, 0.35) for i in range(1, 31)]
    return np.array(rows)


def equal_with_nan(a, b):
    """Bit-for-bit equality of values, NaN equal to NaN."""
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and bool(np.all((a == b) | (np.isnan(a) & np.isnan(b))))
