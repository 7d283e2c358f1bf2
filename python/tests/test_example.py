"""The example script runs on the example data and draws its pictures."""

import os
import subprocess
import sys
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "process_examples.py"


def test_example_script(example_dir, tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE), str(example_dir), str(tmp_path)],
                          capture_output=True, text=True, env=dict(os.environ, MPLBACKEND="Agg"))
    assert done.returncode == 0, done.stderr
    assert "maximum 0.4" in done.stdout
    for name in ("channels.png", "distances.png", "wear.png"):
        picture = (tmp_path / name).read_bytes()
        assert picture.startswith(b"\x89PNG") and len(picture) > 10000, name
