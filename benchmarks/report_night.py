#!/usr/bin/env python3
"""The night's report against the channel commands on the same files.

    report_night.py [--build DIR] [--recordings N] [--samples S] [--rounds R] [--jobs J] [--no-browser]

Writes N recordings of S samples (20 of 5 M by default: half stagger, half
height, with exceedances, missing stretches and spikes), then times, R times
each (3 by default) and in turns:
  - `railmeas stagger` on the stagger recordings plus `railmeas height` on
    the height ones, with positions and limits (their usual result files and
    findings files into an output folder);
  - `railmeas report` on all of them with the same positions and limits
    (the page only), and `railmeas report --output-dir` (the page and the
    same result files as the channel commands);
and prints the medians and the ratios. Then it opens the page in headless
Chromium R times and prints the median time to the first drawn chart (the
page's own performance.now() when its first chart is drawn). The machine may
be shared: run it a few times and compare medians.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "report"))
import recordings  # noqa: E402

LIMITS = ["--sample-spacing", "0.2", "--stagger-limit", "300", "--height-min", "5100", "--height-max", "5600"]
STAGGER_LIMITS = ["--sample-spacing", "0.2", "--stagger-limit", "300"]
HEIGHT_LIMITS = ["--sample-spacing", "0.2", "--height-min", "5100", "--height-max", "5600"]


def make_night(folder, count, samples):
    files = []
    for k in range(count):
        if k % 2 == 0:
            v = recordings.stagger(samples, k, wide=tuple(range(50 + k, samples // 250, 997)),
                                   gaps=((samples // 3, 500), (2 * samples // 3, 40)), spikes=(1000, 77777))
            path = folder / ("Run%02d_YCat.dat" % k)
        else:
            v = recordings.height(samples, k, lows=((samples // 5, 400),), highs=((samples // 2, 300),),
                                  gaps=((samples // 4, 700),))
            path = folder / ("Run%02d_ZCat.dat" % k)
        recordings.write_dat(path, v)
        files.append(path)
    return files


def timed(args, jobs):
    start = time.perf_counter()
    subprocess.run(args + ["--jobs", str(jobs)], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def first_chart_ms(page, rounds):
    try:
        from selenium import webdriver
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        return None
    chromium = shutil.which("chromium")
    if not chromium:
        return None
    profile = tempfile.mkdtemp(prefix="railmeas-bench-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--window-size=1400,1000"):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(options=options)
    try:
        times = []
        for _ in range(rounds):
            browser.get("about:blank")
            browser.get("file://" + str(page))
            WebDriverWait(browser, 60).until(lambda b: b.execute_script(
                "return window.railmeasReport && window.railmeasReport.firstChartMs !== null"))
            times.append(browser.execute_script("return window.railmeasReport.firstChartMs"))
        return statistics.median(times)
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--recordings", type=int, default=20)
    parser.add_argument("--samples", type=int, default=5_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--no-browser", action="store_true")
    a = parser.parse_args()
    tool = str(Path(a.build).resolve() / "railmeas")
    work = Path(tempfile.mkdtemp(prefix="railmeas-report-bench-"))
    try:
        night = work / "night"
        night.mkdir()
        files = make_night(night, a.recordings, a.samples)
        stagger = [str(f) for f in files if f.name.endswith("YCat.dat")]
        height = [str(f) for f in files if f.name.endswith("ZCat.dat")]
        page = work / "night.html"
        runs = {"stagger + height": [], "report": [], "report --output-dir": []}
        for _ in range(a.rounds):
            for name in runs:
                out = work / "out"
                shutil.rmtree(out, ignore_errors=True)
                if name == "stagger + height":
                    t = timed([tool, "stagger", *stagger, "--output-dir", str(out), *STAGGER_LIMITS], a.jobs)
                    t += timed([tool, "height", *height, "--output-dir", str(out), *HEIGHT_LIMITS], a.jobs)
                elif name == "report":
                    t = timed([tool, "report", str(night), "--recursive", "--output", str(page), *LIMITS], a.jobs)
                else:
                    t = timed([tool, "report", str(night), "--recursive", "--output", str(page), "--output-dir",
                               str(out), *LIMITS], a.jobs)
                runs[name].append(t)
        base = statistics.median(runs["stagger + height"])
        print("%d recordings of %d samples, --jobs %d, medians of %d rounds" %
              (a.recordings, a.samples, a.jobs, a.rounds))
        for name, times in runs.items():
            m = statistics.median(times)
            print("  %-22s %7.2f s  (%.2fx stagger + height)  [%s]" %
                  (name, m, m / base, ", ".join("%.2f" % t for t in times)))
        findings = page.with_name(page.stem + "_findings.csv")
        count = sum(1 for _ in open(findings)) - 1 if findings.exists() else 0
        print("  page: %.1f MB for %d findings (the size rule: at most %.1f MB)" %
              (page.stat().st_size / 1e6, count, (0.6e6 * a.recordings + 120 * count) / 1e6))
        if not a.no_browser:
            ms = first_chart_ms(page, a.rounds)
            print("  first chart in headless Chromium: %s" % ("%.0f ms (median)" % ms if ms is not None
                                                             else "not measured (no chromium/selenium)"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
