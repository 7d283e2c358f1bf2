#!/usr/bin/env python3
"""How soon `railmeas view` shows a night, and how much memory it takes.

    view_night.py [--build DIR] [--recordings N] [--samples S] [--rounds R] [--jobs J] [--no-browser]

Writes N recordings of S samples (16 of 5 M by default, half stagger, half
height), then R times (3 by default):
  - starts `railmeas view` on them without a cache and times, from the
    address printed, what the page's first chart needs: the recording list
    and the first recording's samples in 1500 points; then the time until
    every recording is filtered and its findings found;
  - the same with --cache DIR, first start (filling the cache) and second
    start (reading it);
and prints the medians, and the server's peak resident memory (VmHWM)
beside the largest recording's size. With headless Chromium (unless
--no-browser) each start is also opened in the browser, started before the
server as a reader has one open, and timed from the address printed to the
page's first drawn chart (its window.railmeasReport.firstChartMs). The machine may be shared: the load
average is printed with the figures.
"""

import argparse
import os
import shutil
import socket
import subprocess
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "report"))
sys.path.insert(0, str(ROOT / "tests" / "view"))
import recordings  # noqa: E402
from viewprocess import ViewProcess  # noqa: E402

LIMITS = ["--sample-spacing", "0.2", "--stagger-limit", "300", "--height-min", "5100", "--height-max", "5600"]


def make_night(folder, count, samples):
    names = []
    for k in range(count):
        if k % 2 == 0:
            name = "run%02d_YCat.dat" % k
            values = recordings.stagger(samples, k, wide=(samples // 250 // 3,), gaps=((samples // 2, 500),))
        else:
            name = "run%02d_ZCat.dat" % k
            values = recordings.height(samples, k, lows=((samples // 3, 100),), highs=((2 * samples // 3, 100),))
        recordings.write_dat(folder / name, values)
        names.append(name)
    return names


def memory_mb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


class Browser:
    """Headless Chromium through chromedriver, or nothing when not there."""

    def __init__(self):
        self.driver = None
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        chromedriver = shutil.which("chromedriver")
        if not chromium or not chromedriver:
            return
        from selenium import webdriver
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.process = subprocess.Popen([chromedriver, "--port=%d" % port], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.profile = tempfile.mkdtemp(prefix="view-bench-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless", "--disable-gpu", "--window-size=1400,1000", "--user-data-dir=" + self.profile):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        end = time.time() + 20
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        self.driver = webdriver.Remote(command_executor="http://127.0.0.1:%d" % port, options=options)

    def first_chart(self, view):
        from selenium.webdriver.support.ui import WebDriverWait
        self.driver.get(view.address)
        WebDriverWait(self.driver, 60, poll_frequency=0.02).until(lambda d: d.execute_script(
            "return window.railmeasReport && window.railmeasReport.firstChartMs !== null"))
        # The page's own clock: when its first chart was drawn, against the
        # moment the address was printed.
        drawn_ms = self.driver.execute_script(
            "return performance.timeOrigin + window.railmeasReport.firstChartMs")
        return drawn_ms / 1000 - view.printed_wall

    def close(self):
        if self.driver:
            self.driver.quit()
            self.process.terminate()
            self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)


def one_start(names, folder, cache, jobs, browser):
    args = LIMITS + (["--jobs", str(jobs)] if jobs else []) + (["--cache", str(cache)] if cache else []) + names
    view = ViewProcess(args, cwd=str(folder), wait_s=60)
    try:
        if browser.driver:
            first_chart = browser.first_chart(view)
        else:
            view.json("/api/recordings")
            view.json("/api/samples?recording=0&points=1500")
            first_chart = time.monotonic() - view.printed
        view.wait_prepared(timeout=600)
        prepared = time.monotonic() - view.printed
        memory = (memory_mb(view.process.pid, "VmHWM"), memory_mb(view.process.pid, "RssAnon"))
        started = view.printed - view.started
    finally:
        code = view.stop()
    assert code == 0, code
    return first_chart, prepared, memory, started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--recordings", type=int, default=16)
    parser.add_argument("--samples", type=int, default=5_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=0, help="recordings filtered at once (default: the tool's)")
    parser.add_argument("--no-browser", action="store_true", help="time the first chart's data only")
    a = parser.parse_args()
    os.environ["RAILMEAS_EXE"] = str(Path(a.build).resolve() / "railmeas")
    with tempfile.TemporaryDirectory(prefix="view-night-") as tmp:
        folder = Path(tmp)
        names = make_night(folder, a.recordings, a.samples)
        largest_mb = max((folder / n).stat().st_size for n in names) / 2**20
        results = {"no cache": [], "cache, first start": [], "cache, second start": []}
        browser = Browser() if not a.no_browser else Browser.__new__(Browser)
        if a.no_browser:
            browser.driver = None
        what = "in the browser" if browser.driver else "its data from the server"
        try:
            for _ in range(a.rounds):
                results["no cache"].append(one_start(names, folder, None, a.jobs, browser))
                cache = folder / "cache"
                shutil.rmtree(cache, ignore_errors=True)
                results["cache, first start"].append(one_start(names, folder, cache, a.jobs, browser))
                results["cache, second start"].append(one_start(names, folder, cache, a.jobs, browser))
        finally:
            browser.close()  # the browser and its driver stopped, also when a start fails
        print("first chart: %s" % what)
        print("%d recordings of %d samples (largest %.1f MB); load average %s" %
              (a.recordings, a.samples, largest_mb, " ".join("%.1f" % v for v in os.getloadavg())))
        for name, runs in results.items():
            med = [statistics.median(r[k] for r in runs) for k in (0, 1, 3)]
            peak = statistics.median(r[2][0] for r in runs)
            anon = statistics.median(r[2][1] for r in runs)
            print("%-20s start to address %.2f s; first chart %.3f s after the address; all prepared %.2f s; "
                  "peak resident %.0f MB (mapped files included); anonymous memory once prepared %.0f MB "
                  "(%.1f x the largest recording)" % (name, med[2], med[0], med[1], peak, anon, anon / largest_mb))


if __name__ == "__main__":
    main()
