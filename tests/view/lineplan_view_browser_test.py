"""`railmeas view` along a line plan, in headless Chromium through WebDriver.

The run is made by railmeas-linerun in two parts along one plan, joined into
one recording whose odometer's scale changes half-way (no drift, then 0.8 %):
the plan's km are then no even spread of the recording's first and last km,
as on a night whose wheel slipped. The page is opened with ?km= at the
matched support where the parts meet (with and without &recording=) and
checked: the window opened is centred on the sample whose served km is
nearest the km asked (within one sample), and the chart labels that support
by its plan name, at the middle of the chart. Screenshots stay in the test's
folder.

Settings (environment): RAILMEAS_EXE, RAILMEAS_LINERUN, RAILMEAS_VIEW_WORK,
RAILMEAS_CHROMIUM and RAILMEAS_CHROMEDRIVER (else found on PATH).
"""

import csv
import os
import subprocess
import sys
import urllib.parse

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import browser  # noqa: E402
from viewprocess import ViewProcess  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

HEADER = 8192  # bytes before a .dat recording's samples
RECORDING = "Run_YCat.dat"


def samples_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return data[:HEADER], np.frombuffer(data[HEADER:], dtype=np.float32)


class ViewAlongALinePlanInBrowser(browser.BrowserTest):
    @classmethod
    def setUpClass(cls):
        cls.require_browser()
        cls.make_work(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work-lineplan-browser"))
        linerun = os.environ["RAILMEAS_LINERUN"]

        def run(*args):
            subprocess.run([linerun, *args], cwd=cls.work, check=True, capture_output=True, timeout=60)

        # Supports 1 to 40 without drift, then 40 to 80 along the same plan
        # with 0.8 %; the second part is joined on where the first ends
        # (beyond support 40 by as many samples in both).
        run("--supports", "80", "--last", "40", "--drift", "0", "--start-error", "6", "A")
        run("--plan", "A_plan.csv", "--first", "40", "--drift", "0.008", "--seed", "2", "B")
        header, a = samples_of(os.path.join(cls.work, "A_YCat.dat"))
        _, b = samples_of(os.path.join(cls.work, "B_YCat.dat"))
        with open(os.path.join(cls.work, "A_truth.csv")) as f:
            cls.seam = list(csv.DictReader(f))[-1]  # support 40, the first part's last
        with open(os.path.join(cls.work, "B_truth.csv")) as f:
            in_b = next(csv.DictReader(f))
        assert in_b["support"] == cls.seam["support"]
        cut = int(in_b["sample"]) + len(a) - int(cls.seam["sample"])
        with open(os.path.join(cls.work, RECORDING), "wb") as f:
            f.write(header + np.concatenate([a, b[cut:]]).tobytes())
        with open(os.path.join(cls.work, "A_run.txt")) as f:
            positions = f.read().split()
        cls.start_browser(profile_prefix="railmeas-view-chromium-")
        cls.view = ViewProcess(["--line-plan", "A_plan.csv", *positions, RECORDING], cwd=cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.stop_browser()
        if getattr(cls, "view", None) is not None:
            cls.view.stop()

    def opened(self, query):
        """The page opened at ?QUERY: once its asked window is drawn, the
        chart's view, its km at both ends, and each support name drawn with
        where (x) and where the chart puts that support's sample."""
        self.browser.get(self.view.base + "/?" + query)
        WebDriverWait(self.browser, 30).until(
            lambda b: b.execute_script("const r = window.railmeasReport; "
                                       "return !!(r && r.opened && Number(r.opened.element.dataset.drawn) > 0);"))
        # Drawn once more with the canvas's texts noted as they are drawn.
        return self.js("""
            const c = window.railmeasReport.opened;
            const g = c.canvas.getContext("2d");
            const own = g.fillText, texts = [];
            g.fillText = function (text, x, y) { texts.push([String(text), x]); return own.apply(this, arguments); };
            return c.draw().then(() => {
              g.fillText = own;
              const names = c.supportLabels ? c.supportLabels.names : [];
              const at = new Map(names.map((n, k) => [n, c.x(c.supports[k])]));
              return { name: c.meta.name, v0: c.v0, v1: c.v1, left: c.x(c.v0), width: c.plotW,
                startKm: Number(c.element.dataset.viewStartKm), endKm: Number(c.element.dataset.viewEndKm),
                labels: texts.filter(([t]) => at.has(t)).map(([t, x]) => [t, x, at.get(t)]) };
            });""")

    def test_km_at_a_support_opens_there_and_the_chart_names_it(self):
        self.view.wait_prepared()
        supports = self.view.json("/api/supports?recording=0&limit=5000")["supports"]
        support = next(s for s in supports if s["support"] == self.seam["support"])
        self.assertEqual(support["status"], "matched")
        km = support["km"]  # the plan's
        # The sample whose served km is nearest, by looking at each near it.
        first = max(0, support["sample"] - 400)
        window = self.view.json("/api/samples?recording=0&first=%d&last=%d&points=801" % (first, first + 800))
        self.assertEqual(window["samples_per_point"], 1)
        served = np.array(window["km"])
        nearest = first + int(np.argmin(np.abs(served - km)))
        self.assertLessEqual(abs(nearest - support["sample"]), 1)
        # Where an even spread of the recording's first and last km would put it.
        listed = self.view.json("/api/recordings")[0]
        even = (km - listed["first_km"]) / ((listed["last_km"] - listed["first_km"]) / (listed["samples"] - 1))
        print("the support: sample %d, %s; evenly spread %.1f (%.1f m off)"
              % (nearest, support["support"], even, (even - nearest) * 0.25))

        # The printed address first (its token goes to the cookie), as a
        # colleague handed the address opens it after their own.
        self.browser.get(self.view.address)
        for query in ("km=%r&recording=%s" % (km, urllib.parse.quote(RECORDING)), "km=%r" % km):
            with self.subTest(query=query):
                got = self.opened(query)
                self.assertEqual(got["name"], RECORDING)
                self.assertLessEqual(abs((got["v0"] + got["v1"]) / 2 - nearest), 1.0, got)
                self.assertAlmostEqual((got["startKm"] + got["endKm"]) / 2, km, delta=0.00025)
                self.assertAlmostEqual(got["endKm"] - got["startKm"], 0.2, delta=0.002)
                # The supports in view by their plan names, the one asked in
                # the middle of the chart, each under its own mark.
                names = [t for t, _, _ in got["labels"]]
                self.assertIn(support["support"], names)
                self.assertGreaterEqual(len(names), 3)  # some 62 m apart in a 200 m window
                for name, x, mark in got["labels"]:
                    self.assertAlmostEqual(x, mark, delta=0.01, msg=name)
                x = next(x for t, x, _ in got["labels"] if t == support["support"])
                per_sample = got["width"] / (got["v1"] - got["v0"])
                self.assertLessEqual(abs(x - (got["left"] + got["width"] / 2)), 1.5 * per_sample, got)
                self.assertEqual(self.console_errors(), [])
                self.shot("km-at-%s%s" % (support["support"].replace("/", "-"), "" if "recording" in query else "-any"),
                          self.chart(RECORDING))


if __name__ == "__main__":
    browser.main()
