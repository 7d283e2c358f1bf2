"""`railmeas view` in a real headless Chromium through WebDriver.

A run of two recordings (stagger and height, 400 000 samples 0.25 m apart
from km 31, with a few findings) is served on a free port; the page is
opened from the address the tool prints and checked: no script error (a
breach of the content security policy would be one), the first chart within
2 s of the address, a chart zoomed to 200 samples far from any finding
drawing single samples (data-source 1) that are the recording's own values,
the linked stagger and height charts following each other, and ?km= opening
its place. Screenshots stay in the test's folder.

Settings (environment): RAILMEAS_EXE, RAILMEAS_VIEW_WORK, RAILMEAS_CHROMIUM
and RAILMEAS_CHROMEDRIVER (else found on PATH).
"""

import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "report"))
sys.path.insert(0, HERE)
import browser  # noqa: E402
import recordings  # noqa: E402
from viewprocess import ViewProcess  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

N = 400_000
SPACING_M = 0.25
START_KM = 31.0


class ViewInBrowser(browser.BrowserTest):
    @classmethod
    def setUpClass(cls):
        cls.require_browser()
        cls.make_work(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work-browser"))
        cls.stagger = recordings.stagger(N, 11, wide=(300,), gaps=((200_000, 400),)).astype(np.float32)
        cls.height = recordings.height(N, 12, lows=((100_000, 80),)).astype(np.float32)
        recordings.write_dat(os.path.join(cls.work, "run01_YCat.dat"), cls.stagger)
        recordings.write_dat(os.path.join(cls.work, "run01_ZCat.dat"), cls.height)
        # The browser first, as a reader has one open: the time to the first
        # chart is the server's and the page's.
        cls.start_browser(profile_prefix="railmeas-view-chromium-")
        cls.view = ViewProcess(["--sample-spacing", str(SPACING_M), "--start-km", str(START_KM),
                                "--stagger-limit", "300", "--height-min", "5100",
                                "run01_YCat.dat", "run01_ZCat.dat"], cwd=cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.stop_browser()
        if getattr(cls, "view", None) is not None:
            cls.view.stop()

    # Helpers ---------------------------------------------------------------

    def set_view(self, name, first, last):
        """Zooms a chart as the reader's buttons do, and waits for it."""
        el = self.chart(name)
        before = self.drawn(el)
        self.js("const c = window.railmeasReport.charts.find(c => c.meta.name === arguments[0]);"
                "c.setView(arguments[1], arguments[2]);", name, first, last)
        self.wait_drawn(el, before)
        return el

    def window_km(self, el):
        return float(el.get_attribute("data-view-start-km")), float(el.get_attribute("data-view-end-km"))

    # Checks ----------------------------------------------------------------

    def test_1_page_opens_from_the_printed_address_without_errors(self):
        self.browser.get(self.view.address)
        WebDriverWait(self.browser, 30).until(
            lambda b: b.execute_script("return window.railmeasReport && window.railmeasReport.firstChartMs !== null"))
        shown = self.js("return performance.timeOrigin + window.railmeasReport.firstChartMs") / 1000 - \
            self.view.printed_wall
        WebDriverWait(self.browser, 30).until(lambda b: b.execute_script("return window.railmeasReport.tableReady"))
        print("first chart %.2f s after the address was printed" % shown)
        # The aim (2 s on a night of 16 x 5 M samples) is measured by
        # benchmarks/view_night.py; beside other tests on two cores the bound
        # only catches a page that does not come up.
        self.assertLess(shown, 10.0, "first chart %.2f s after the address (aim 2 s)" % shown)
        self.assertEqual(self.console_errors(), [])
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, ".chart canvas")), 2)
        # The address bar keeps no token: the cookie holds it.
        self.assertNotIn("token", self.browser.current_url)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "table#findings tbody tr")
        self.assertGreaterEqual(len(rows), 2)
        # The stagger finding's row says how far beyond the limit it lies.
        stagger_row = next(r for r in rows if r.get_attribute("data-kind") == "stagger")
        self.assertIn("mm (+", stagger_row.text)
        self.assertTrue(self.browser.find_element(By.ID, "preparing").get_attribute("hidden"))
        self.shot("page")

    def test_2_a_zoomed_chart_far_from_findings_draws_the_recordings_own_samples(self):
        findings = self.view.json("/api/findings?recording=0&limit=5000")["findings"]
        first = 300_000  # km 106: 25 km from the wide swing, 25 km from the dropout
        self.assertTrue(all(f["last_sample"] < first - 4000 or f["first_sample"] > first + 4200 for f in findings))
        el = self.set_view("run01_YCat.dat", first, first + 199)
        self.assertEqual(el.get_attribute("data-source"), "1")
        self.assertEqual((int(el.get_attribute("data-view-first")), int(el.get_attribute("data-view-last"))),
                         (first, first + 199))
        drawn = self.js("const c = window.railmeasReport.charts[0];"
                        "return [c.win.first, Array.from(c.win.raw_min), Array.from(c.win.raw_max)];")
        start, low, high = drawn
        own = self.stagger[start:start + len(low)]
        self.assertLessEqual(start, first)
        self.assertGreaterEqual(start + len(low), first + 200)
        self.assertEqual(np.array(low, dtype=np.float32).tolist(), own.tolist())
        self.assertEqual(low, high)
        self.shot("stagger-200-samples", el)

    def test_3_linked_charts_follow_each_other(self):
        stagger = self.set_view("run01_YCat.dat", 120_000, 124_000)
        height = self.chart("run01_ZCat.dat")
        WebDriverWait(self.browser, 10).until(
            lambda b: abs(self.window_km(height)[0] - self.window_km(stagger)[0]) < 1e-6)
        self.assertAlmostEqual(self.window_km(height)[1], self.window_km(stagger)[1], places=6)
        self.assertAlmostEqual(self.window_km(stagger)[0], START_KM + 120_000 * SPACING_M / 1000, places=6)
        self.shot("linked-from-stagger")
        # And the other way round.
        height = self.set_view("run01_ZCat.dat", 99_000, 101_000)
        WebDriverWait(self.browser, 10).until(
            lambda b: abs(self.window_km(stagger)[0] - self.window_km(height)[0]) < 1e-6)
        # Unlinked, the other stays where it is.
        self.chart("run01_ZCat.dat").find_element(By.XPATH, "..").find_element(
            By.CSS_SELECTOR, 'button[data-act="link"]').click()
        kept = self.window_km(stagger)
        self.set_view("run01_ZCat.dat", 10_000, 11_000)
        time.sleep(0.3)
        self.assertEqual(self.window_km(stagger), kept)
        self.shot("linked-from-height")

    def test_4_km_in_the_address_opens_there(self):
        self.browser.get(self.view.base + "/?km=31.34&recording=run01_ZCat.dat")
        WebDriverWait(self.browser, 30).until(
            lambda b: b.execute_script("const r = window.railmeasReport; "
                                       "return !!(r && r.opened && Number(r.opened.element.dataset.drawn) > 0);"))
        el = self.chart("run01_ZCat.dat")
        a, b = self.window_km(el)
        self.assertAlmostEqual((a + b) / 2, 31.34, places=4)
        self.assertAlmostEqual(b - a, 0.2, places=3)
        self.assertEqual(el.get_attribute("data-source"), "1")
        # Scrolled to it: the chart is on the screen.
        top, height = self.js("const r = arguments[0].getBoundingClientRect(); return [r.top, r.height];", el)
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(top + height, self.js("return window.innerHeight"))
        self.assertEqual(self.console_errors(), [])
        self.shot("km-31.34")

    def test_5_a_recording_the_report_fails_is_named_on_the_page(self):
        # Two in five samples beyond the stagger range: the report fails it
        # as read wrongly; the page names it with the report's message.
        wrong = self.stagger[:50_000].copy()
        wrong[::5] = 900
        wrong[1::5] = -900
        recordings.write_dat(os.path.join(self.work, "wrong_YCat.dat"), wrong)
        view = ViewProcess(["wrong_YCat.dat", "run01_ZCat.dat"], cwd=self.work)
        try:
            view.wait_prepared()
            message = view.json("/api/recordings")[0]["error"]
            self.assertIn("--allow-out-of-range", message)
            self.browser.get(view.address)
            note = self.browser.find_element(By.ID, "preparing")
            WebDriverWait(self.browser, 30).until(lambda b: "Not shown" in note.text)
            self.assertEqual(note.text, "Not shown: " + message)
            self.shot("failed-recording")
        finally:
            self.assertEqual(view.stop(), 0)


if __name__ == "__main__":
    browser.main()
