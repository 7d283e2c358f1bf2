"""`railmeas view` along a line plan with a run's height recording beside its
stagger recording, in headless Chromium through WebDriver: zoomed to a few
spans, each chart labels the plan's supports by name and draws its own
kind's design values (the design height on the height chart, whose scale
is then the wire's height, not the stagger's), as the report's page does.
Screenshots stay in the test's folder.

Settings (environment): RAILMEAS_EXE, RAILMEAS_LINERUN, RAILMEAS_VIEW_WORK,
RAILMEAS_CHROMIUM and RAILMEAS_CHROMEDRIVER (else found on PATH).
"""

import csv
import os
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import browser  # noqa: E402
from viewprocess import ViewProcess  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


class HeightAlongALinePlanInBrowser(browser.BrowserTest):
    @classmethod
    def setUpClass(cls):
        cls.require_browser()
        cls.make_work(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work-lineplan-height-browser"))
        subprocess.run([os.environ["RAILMEAS_LINERUN"], "--supports", "40", "--built-height-off", "10:80", "Run"],
                       cwd=cls.work, check=True, capture_output=True, timeout=60)
        with open(os.path.join(cls.work, "Run_plan.csv")) as f:
            cls.plan = {row["support"]: row for row in csv.DictReader(f)}
        with open(os.path.join(cls.work, "Run_run.txt")) as f:
            positions = f.read().split()
        cls.start_browser(profile_prefix="railmeas-view-chromium-")
        cls.view = ViewProcess(["--line-plan", "Run_plan.csv", "--design-height-tolerance", "40", *positions,
                                "Run_YCat.dat", "Run_ZCat.dat"], cwd=cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.stop_browser()
        if getattr(cls, "view", None) is not None:
            cls.view.stop()

    def test_each_chart_draws_its_own_kinds_design_at_the_named_supports(self):
        self.view.wait_prepared()
        off = self.view.json("/api/findings?recording=1&kind=height_design")["findings"]
        self.assertEqual(len(off), 1)
        km = off[0]["start_km"]
        self.browser.get(self.view.address)
        for recording, design in (("Run_YCat.dat", "stagger"), ("Run_ZCat.dat", "height")):
            with self.subTest(recording=recording):
                self.browser.get(self.view.base + "/?km=%r&recording=%s" % (km, urllib.parse.quote(recording)))
                WebDriverWait(self.browser, 30).until(
                    lambda b: b.execute_script("const r = window.railmeasReport; return !!(r && r.opened && "
                                               "Number(r.opened.element.dataset.drawn) > 0);"))
                got = self.js("""
                    const c = window.railmeasReport.opened;
                    const [k0, k1] = c.namedSupportsInView();
                    return { name: c.meta.name, y0: c.y0, y1: c.y1,
                      shown: Array.from({ length: k1 - k0 }, (_, i) =>
                        [c.supportLabels.names[k0 + i], c.supportLabels.design[k0 + i]]) };""")
                self.assertEqual(got["name"], recording)
                self.assertIn(off[0]["support_before"], [name for name, _ in got["shown"]])
                self.assertGreaterEqual(len(got["shown"]), 3)
                for name, value in got["shown"]:
                    self.assertEqual(value, float(self.plan[name][design]), name)
                    self.assertTrue(got["y0"] <= value <= got["y1"], (name, value, got["y0"], got["y1"]))
                if design == "height":
                    # The scale is the wire's height: no stagger design stretches it.
                    self.assertGreater(got["y0"], 4000, got)
                self.shot("design-%s" % design, self.chart(recording))


if __name__ == "__main__":
    browser.main()
