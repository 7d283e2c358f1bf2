"""The night's report opened in a real headless Chromium through WebDriver.

A night of three recordings (stagger with exceedances and spikes, height
with low and high stretches and missing runs, and a stagger recording of ten
million samples) goes through `railmeas report`; the page is opened from
disk, with no network, and checked: no script error, one findings row per
finding computed here from the filtered files, every chart drawn, a finding's
link moving its chart there, sorting and filtering, zooming down to single
samples, gaps left empty, and the first chart within 3 s. Screenshots stay in
the test's folder.

Settings (environment): RAILMEAS_EXE (the tool), RAILMEAS_REPORT_WORK (the
folder for recordings, page and screenshots), RAILMEAS_CHROMIUM and
RAILMEAS_CHROMEDRIVER (else found on PATH).
"""

import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recordings  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

SPACING_M = 0.2
LIMITS = {"stagger": 300.0, "height_low": 5100.0, "height_high": 5600.0}
DROPOUT_M = 5.0
BIG = 10_000_000
SKIP = 77  # ctest's SKIP_RETURN_CODE


def find_program(setting, names):
    given = os.environ.get(setting)
    if given:
        return given
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def runs(mask):
    """(first, last) of each maximal run of True."""
    m = np.concatenate(([False], mask, [False]))
    d = np.diff(m.astype(np.int8))
    starts = np.flatnonzero(d == 1)
    ends = np.flatnonzero(d == -1) - 1
    return list(zip(starts.tolist(), ends.tolist()))


RANGE = {"stagger": (-500.0, 500.0), "height": (4000.0, 8000.0)}  # the filters' default range checks


def expected_findings(filtered, raw, kind):
    """The findings of one filtered channel, as the page should list them:
    value runs over the measured samples (raw present and within the range
    check), dropouts the runs of samples not measured."""
    low, high = RANGE[kind]
    measured = (raw >= low) & (raw <= high)
    present = measured & ~np.isnan(filtered)
    out = []
    if kind == "stagger":
        out += [("stagger", a, b) for a, b in runs(present & (np.abs(np.nan_to_num(filtered)) > LIMITS["stagger"]))]
    else:
        v = np.nan_to_num(filtered, nan=5300.0)
        out += [("height_low", a, b) for a, b in runs(present & (v < LIMITS["height_low"]))]
        out += [("height_high", a, b) for a, b in runs(present & (v > LIMITS["height_high"]))]
    out += [("dropout", a, b) for a, b in runs(~measured) if (b - a + 1) * SPACING_M >= DROPOUT_M - 1e-9]
    return sorted(out, key=lambda f: f[1])


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = find_program("RAILMEAS_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
        cls.chromedriver = find_program("RAILMEAS_CHROMEDRIVER", ["chromedriver"])
        if not cls.chromium or not cls.chromedriver:
            raise unittest.SkipTest("chromium and chromedriver are needed (apt-get install chromium chromium-driver)")
        cls.work = os.path.abspath(os.environ.get("RAILMEAS_REPORT_WORK") or tempfile.mkdtemp(prefix="railmeas-report-"))
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.shots = os.path.join(cls.work, "screenshots")
        os.makedirs(cls.shots)
        cls.make_night()
        cls.start_browser()

    @classmethod
    def make_night(cls):
        night = os.path.join(cls.work, "night")
        os.makedirs(night)
        recordings.write_dat(os.path.join(night, "Line1_YCat.dat"),
                             recordings.stagger(200_000, 1, wide=(40, 41, 300, 650), gaps=((20_000, 400), (90_000, 30)),
                                                spikes=(5_000, 5_001, 70_000)))
        recordings.write_dat(os.path.join(night, "Line1_ZCat.dat"),
                             recordings.height(150_000, 2, lows=((30_000, 600),), highs=((80_000, 300), (120_000, 50)),
                                               gaps=((10_000, 200), (60_000, 1_000))))
        recordings.write_dat(os.path.join(night, "Long_YCat.dat"),
                             recordings.stagger(BIG, 3, wide=(1_000, 20_000, 39_000), gaps=((6_000_000, 2_000),)))
        cls.page = os.path.join(cls.work, "night.html")
        cls.results = os.path.join(cls.work, "results")
        exe = os.environ["RAILMEAS_EXE"]
        run = subprocess.run(
            [exe, "report", "--recursive", night, "--output", cls.page, "--output-dir", cls.results,
             "--sample-spacing", str(SPACING_M), "--start-km", "12.5", "--stagger-limit", "300",
             "--height-min", "5100", "--height-max", "5600", "--jobs", "2"],
            capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            raise AssertionError("railmeas report failed:\n" + run.stdout + run.stderr)
        cls.expected = {}
        for name, kind in (("Line1_YCat", "stagger"), ("Line1_ZCat", "height"), ("Long_YCat", "stagger")):
            files = glob.glob(os.path.join(cls.results, "**", name + "_" + kind + "_filtered.csv"), recursive=True)
            assert len(files) == 1, files
            filtered = pd.read_csv(files[0], header=None, dtype=np.float64).iloc[:, 0].to_numpy()
            raw = recordings.read_dat(os.path.join(night, name + ".dat")).astype(np.float64)
            cls.expected[name + ".dat"] = expected_findings(filtered, raw, kind)

    @classmethod
    def start_browser(cls):
        cls.profile = tempfile.mkdtemp(prefix="railmeas-chromium-")
        port = free_port()
        cls.driver_log = open(os.path.join(cls.work, "chromedriver.log"), "w")
        cls.driver_process = subprocess.Popen([cls.chromedriver, "--port=%d" % port], stdout=cls.driver_log,
                                              stderr=subprocess.STDOUT)
        options = webdriver.ChromeOptions()
        options.binary_location = cls.chromium
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + cls.profile, "--window-size=1400,1000"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        url = "http://127.0.0.1:%d" % port
        deadline = time.time() + 20
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    break
            except OSError:
                if time.time() > deadline or cls.driver_process.poll() is not None:
                    cls.stop_browser()
                    raise AssertionError("chromedriver did not start; see chromedriver.log")
                time.sleep(0.1)
        cls.browser = webdriver.Remote(command_executor=url, options=options)
        cls.browser.set_page_load_timeout(60)
        start = time.time()
        cls.browser.get("file://" + cls.page)
        WebDriverWait(cls.browser, 30).until(
            lambda b: b.execute_script("return window.railmeasReport && window.railmeasReport.firstChartMs !== null"))
        cls.load_seconds = time.time() - start

    @classmethod
    def stop_browser(cls):
        browser = getattr(cls, "browser", None)
        if browser is not None:
            try:
                browser.quit()
            except Exception:
                pass
        process = getattr(cls, "driver_process", None)
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(getattr(cls, "profile", ""), ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        cls.stop_browser()

    # Helpers ---------------------------------------------------------------

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def chart(self, recording):
        return self.browser.find_element(By.CSS_SELECTOR, '.chart[data-recording="%s"]' % recording)

    def wait_drawn(self, element, after=0):
        WebDriverWait(self.browser, 10).until(lambda b: int(element.get_attribute("data-drawn") or 0) > after)

    def rows(self):
        return self.browser.find_elements(By.CSS_SELECTOR, "table#findings tbody tr")

    def shot(self, name, element=None):
        path = os.path.join(self.shots, name + ".png")
        if element is None:
            self.browser.save_screenshot(path)
        else:
            element.screenshot(path)
        return path

    def ink(self, element, colour, x_fraction_from, x_fraction_to):
        """Pixels of one colour in a band of the chart's plot area."""
        return self.js("""
            const [el, hex, f0, f1] = arguments;
            const c = el.querySelector('canvas');
            const g = c.getContext('2d');
            const r = window.devicePixelRatio || 1;
            const left = 64 * r, width = c.width - (64 + 12) * r;
            const x0 = Math.floor(left + f0 * width), x1 = Math.ceil(left + f1 * width);
            const data = g.getImageData(x0, 0, Math.max(1, x1 - x0), c.height).data;
            const want = [1, 3, 5].map(k => parseInt(hex.substr(k, 2), 16));
            let n = 0;
            for (let i = 0; i < data.length; i += 4)
                if (Math.abs(data[i] - want[0]) < 8 && Math.abs(data[i + 1] - want[1]) < 8 &&
                    Math.abs(data[i + 2] - want[2]) < 8 && data[i + 3] > 200) n++;
            return n;""", element, colour, x_fraction_from, x_fraction_to)

    # Checks ----------------------------------------------------------------

    def test_1_page_opens_without_errors_and_quickly(self):
        self.shot("page-top")
        first = self.js("return window.railmeasReport.firstChartMs")
        self.assertLess(first, 3000, "first chart after %.0f ms" % first)
        errors = [e for e in self.browser.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])
        # Nothing outside the page: no element that loads from elsewhere.
        self.assertEqual(self.js("return document.querySelectorAll('script[src], link[href], img[src], iframe').length"), 0)
        print("first chart after %.0f ms; page loaded and drawn in %.2f s" % (first, self.load_seconds))

    def test_2_findings_table_lists_every_finding(self):
        expected = sum(len(f) for f in self.expected.values())
        self.assertGreater(expected, 10)
        self.assertEqual(len(self.rows()), expected)
        for name, findings in self.expected.items():
            shown = self.js("""
                return Array.from(document.querySelectorAll('table#findings tbody tr'))
                  .filter(r => r.dataset.recording === arguments[0])
                  .map(r => { const a = r.querySelector('a.goto');
                              return [r.dataset.kind, Number(a.dataset.first), Number(a.dataset.last)]; });""", name)
            self.assertEqual([tuple(f) for f in shown], [tuple(f) for f in findings], name)
        # Every kind the night holds is in the table.
        kinds = {f[0] for fs in self.expected.values() for f in fs}
        self.assertEqual(kinds, {"stagger", "height_low", "height_high", "dropout"})
        # The findings files written beside the page (--output-dir) list the same number.
        files = glob.glob(os.path.join(self.results, "**", "*_findings.csv"), recursive=True)
        self.assertEqual(len(files), 3)
        rows = sum(len(pd.read_csv(f)) for f in files)
        self.assertEqual(len(self.rows()), rows)

    def test_3_every_chart_draws(self):
        charts = self.browser.find_elements(By.CSS_SELECTOR, ".chart")
        self.assertEqual(sorted(c.get_attribute("data-recording") for c in charts),
                         sorted(self.expected.keys()))
        for c in charts:
            self.js("arguments[0].scrollIntoView({block: 'center'})", c)
            self.wait_drawn(c)
            self.assertGreater(self.ink(c, "#1f5fa8", 0, 1), 500, c.get_attribute("data-recording"))
            self.shot("chart-" + c.get_attribute("data-recording"), c)
        # The ten-million-sample recording stays within 5 MB of page.
        size = self.js("return document.querySelector('.chart[data-recording=\"Long_YCat.dat\"]')"
                       ".parentElement.querySelector('script.chart-data').textContent.length")
        self.assertLess(size, 5_000_000)
        print("data of the 10 M-sample recording: %.2f MB; page %.2f MB" % (size / 1e6, os.path.getsize(self.page) / 1e6))

    def test_4_finding_link_opens_its_place(self):
        target = self.expected["Long_YCat.dat"]
        kind, first, last = [f for f in target if f[0] == "stagger"][1]
        link = self.browser.find_element(
            By.CSS_SELECTOR, 'table#findings tr[data-recording="Long_YCat.dat"] a.goto[data-first="%d"]' % first)
        chart = self.chart("Long_YCat.dat")
        before = int(chart.get_attribute("data-drawn") or 0)
        self.js("arguments[0].scrollIntoView({block: 'center'})", link)
        link.click()
        self.wait_drawn(chart, before)
        v0, v1 = int(chart.get_attribute("data-view-first")), int(chart.get_attribute("data-view-last"))
        self.assertLessEqual(v0, first)
        self.assertGreaterEqual(v1, last)
        self.assertLess(v1 - v0, 4 * (last - first + 100), "the view shows the finding, not the whole recording")
        self.assertTrue(self.js("const r = arguments[0].getBoundingClientRect();"
                                "return r.top >= 0 && r.bottom <= window.innerHeight", chart))
        self.assertEqual(chart.get_attribute("data-source"), "samples")
        # The km of the view is the km of those samples.
        km0 = float(chart.get_attribute("data-view-start-km"))
        self.assertAlmostEqual(km0, 12.5 + v0 * SPACING_M / 1000, places=5)
        self.shot("finding-opened", chart)

        # Wheel zoom at the middle of the chart, down to single samples.
        for _ in range(12):
            drawn = int(chart.get_attribute("data-drawn"))
            ActionChains(self.browser).scroll_from_origin(ScrollOrigin.from_element(chart), 0, -120).perform()
            self.wait_drawn(chart, drawn)
        v0, v1 = int(chart.get_attribute("data-view-first")), int(chart.get_attribute("data-view-last"))
        self.assertLessEqual(v1 - v0, 12)
        self.assertEqual(chart.get_attribute("data-source"), "samples")
        self.shot("single-samples", chart)

        # A drag pans the view to earlier samples.
        drawn = int(chart.get_attribute("data-drawn"))
        ActionChains(self.browser).move_to_element(chart).click_and_hold().move_by_offset(300, 0).release().perform()
        self.wait_drawn(chart, drawn)
        self.assertLess(int(chart.get_attribute("data-view-first")), v0)

    def test_5_gaps_stay_empty(self):
        name = "Line1_ZCat.dat"
        dropouts = [f for f in self.expected[name] if f[0] == "dropout"]
        longest = max(dropouts, key=lambda f: f[2] - f[1])
        link = self.browser.find_element(
            By.CSS_SELECTOR, 'table#findings tr[data-recording="%s"] a.goto[data-first="%d"]' % (name, longest[1]))
        chart = self.chart(name)
        self.js("arguments[0].scrollIntoView({block: 'center'})", link)
        before = int(chart.get_attribute("data-drawn") or 0)
        link.click()
        self.wait_drawn(chart, before)
        # The view is the gap with a quarter of its length either side: the
        # middle half of the plot holds no filtered value, its edges do.
        self.assertEqual(self.ink(chart, "#1f5fa8", 0.3, 0.7), 0)
        self.assertGreater(self.ink(chart, "#1f5fa8", 0.0, 0.15), 0)
        self.shot("gap", chart)
        # The same at the whole-recording view, drawn from the envelope.
        drawn = int(chart.get_attribute("data-drawn"))
        ActionChains(self.browser).double_click(chart).perform()
        self.wait_drawn(chart, drawn)
        n = 150_000
        mid = (longest[1] + longest[2]) / 2 / (n - 1)
        self.assertEqual(self.ink(chart, "#1f5fa8", mid - 0.001, mid + 0.001), 0)

    def test_6_sorting_by_peak_orders_the_rows(self):
        header = self.browser.find_element(By.XPATH, "//table[@id='findings']/thead//th[normalize-space()='Peak']")
        column = int(self.js("return arguments[0].cellIndex", header))

        def peaks():
            return self.js("""return Array.from(document.querySelectorAll('table#findings tbody tr'))
                .map(r => r.cells[arguments[0]].dataset.v)""", column)

        self.js("arguments[0].scrollIntoView()", header)
        header.click()
        values = peaks()
        numbers = [float(v) for v in values if v != ""]
        self.assertEqual(numbers, sorted(numbers))
        self.assertTrue(all(v == "" for v in values[len(numbers):]), "findings without a peak come last")
        self.assertGreater(len(numbers), 5)
        header.click()
        numbers = [float(v) for v in peaks() if v != ""]
        self.assertEqual(numbers, sorted(numbers, reverse=True))
        self.shot("sorted-by-peak")

    def test_7_filters_by_kind_and_recording(self):
        Select(self.browser.find_element(By.ID, "filter-kind")).select_by_visible_text("dropout")
        visible = [r for r in self.rows() if r.is_displayed()]
        self.assertEqual(len(visible), sum(1 for fs in self.expected.values() for f in fs if f[0] == "dropout"))
        self.assertTrue(all(r.get_attribute("data-kind") == "dropout" for r in visible))
        Select(self.browser.find_element(By.ID, "filter-recording")).select_by_visible_text("Line1_ZCat.dat")
        visible = [r for r in self.rows() if r.is_displayed()]
        self.assertEqual(len(visible), sum(1 for f in self.expected["Line1_ZCat.dat"] if f[0] == "dropout"))
        Select(self.browser.find_element(By.ID, "filter-kind")).select_by_index(0)
        Select(self.browser.find_element(By.ID, "filter-recording")).select_by_index(0)
        self.assertEqual(sum(1 for r in self.rows() if r.is_displayed()), len(self.rows()))

    def test_8_no_script_error_after_use(self):
        errors = [e for e in self.browser.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])
        self.shot("page-end")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    if result.skipped and not result.failures and not result.errors and len(result.skipped) >= result.testsRun:
        sys.exit(SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
