#!/usr/bin/env python3
"""How large a channel picture is and how long a browser takes to show it.

    pictures_in_browser.py [--build DIR] [--other DIR] [--samples N ...] [--rounds R]

For each N (300 and 10 M by default) a stagger recording of N samples is
written (a zigzag with noise, single missing samples and spikes, and one
missing stretch of 3 % of the recording), `railmeas plot stagger` draws its
SVG, and headless Chromium loads the SVG into a page and paints it R times
(5 by default); the time from the page's start to the second frame after
the picture loaded is taken, and the median printed with the picture's
size and the time `railmeas plot` took. With --other DIR the tool of
another build (e.g. an earlier round's binaries) draws the same recordings
in the same run. The machine may be shared: run it a few times and compare
medians.
"""

import argparse
import array
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

PAGE = """<!doctype html><html><body><script>
const t0 = performance.now();
const img = new Image();
img.onload = () => {
  document.body.appendChild(img);
  requestAnimationFrame(() => requestAnimationFrame(() => {
    console.log('RENDERMS ' + (performance.now() - t0).toFixed(1));
  }));
};
img.onerror = () => console.log('RENDERMS failed');
img.src = location.hash.substring(1);
</script></body></html>
"""


def write_recording(path, n, seed=7):
    rng = random.Random(seed)
    nan = float("nan")
    values = array.array("f", (300.0 * (4 * abs((i % 400) / 400.0 - 0.5) - 1) + rng.gauss(0, 3) for i in range(n)))
    gap = max(1, n * 3 // 100)
    for j in range(n * 2 // 5, n * 2 // 5 + gap):
        values[j] = nan
    for _ in range(max(1, n // 2000)):
        values[rng.randrange(n)] = nan
    for _ in range(max(1, n // 5000)):
        values[rng.randrange(n)] += 2000
    with open(path, "wb") as f:
        f.write(bytes(8192))
        values.tofile(f)


def render_ms(chromium, page, picture):
    out = subprocess.run(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
         "--enable-logging=stderr", "--v=0", "--timeout=5000", "--window-size=1300,800",
         "--screenshot=" + str(page.parent / "shot.png"), page.as_uri() + "#" + picture.name],
        capture_output=True, text=True, timeout=120)
    for line in (out.stdout + out.stderr).splitlines():
        if "RENDERMS " in line:
            value = line.split("RENDERMS ", 1)[1].split()[0].strip('",')
            return None if value == "failed" else float(value)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--other", help="another build's folder holding railmeas, drawn in the same run")
    parser.add_argument("--samples", type=int, nargs="+", default=[300, 10_000_000])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        sys.exit("chromium is not installed (Debian package chromium)")
    tools = [("this build", Path(args.build) / "railmeas")]
    if args.other:
        tools.append(("other build", Path(args.other) / "railmeas"))

    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        page = work / "page.html"
        page.write_text(PAGE)
        print(f"{'samples':>10}  {'tool':<12}  {'SVG bytes':>10}  {'plot s':>7}  {'render ms (median of ' + str(args.rounds) + ')':>24}")
        for n in args.samples:
            recording = work / f"y{n}.dat"
            write_recording(recording, n)
            for name, tool in tools:
                folder = work / name.replace(" ", "_")
                folder.mkdir(exist_ok=True)
                start = time.perf_counter()
                subprocess.run([str(tool), "plot", "stagger", "-o", str(folder), str(recording)], check=True,
                               capture_output=True)
                took = time.perf_counter() - start
                picture = folder / f"y{n}_stagger.svg"
                shown = work / f"{folder.name}_{picture.name}"
                shutil.copy(picture, shown)
                times = [t for t in (render_ms(chromium, page, shown) for _ in range(args.rounds)) if t is not None]
                median = f"{statistics.median(times):.0f}" if times else "failed"
                print(f"{n:>10}  {name:<12}  {picture.stat().st_size:>10}  {took:>7.2f}  {median:>24}")


if __name__ == "__main__":
    main()
