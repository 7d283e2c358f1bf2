"""The night's report along a line plan, in headless Chromium: the overview
counts the supports per status, the findings table names the supports around
each finding, and a chart zoomed to a support names it and draws its design
value (an open diamond) where the whole recording draws none.

Run by ctest: RAILMEAS_EXE and RAILMEAS_LINERUN name the programs,
RAILMEAS_REPORT_WORK the folder for the run, the page and the screenshots.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_browser_test as base  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

DESIGN = "#b8860b"  # the diamonds' colour


class LinePlanReportInBrowser(base.ReportPage):
    @classmethod
    def setUpClass(cls):
        cls.require_browser()
        cls.make_work(os.environ["RAILMEAS_REPORT_WORK"])
        # A run of 80 supports along its plan: 0.6 % drift, 12 m start error,
        # a support built 70 mm off its design, one hidden in a dropout.
        subprocess.run([os.environ["RAILMEAS_LINERUN"], "--supports", "80", "--drift", "0.006", "--start-error",
                        "12", "--built-off", "30:70", "--hidden", "50", os.path.join(cls.work, "Run")], check=True)
        with open(os.path.join(cls.work, "Run_run.txt")) as f:
            positions = f.read().split()
        cls.page = os.path.join(cls.work, "line.html")
        run = subprocess.run([os.environ["RAILMEAS_EXE"], "report", *positions, "--line-plan", "Run_plan.csv",
                              "--design-stagger-tolerance", "30", "Run_YCat.dat", "Run_ZCat.dat", "--output",
                              cls.page], capture_output=True, text=True, timeout=300, cwd=cls.work)
        if run.returncode != 0:
            raise AssertionError("railmeas report failed:\n" + run.stdout + run.stderr)
        cls.start_browser()

    def test_overview_and_findings_name_the_supports(self):
        header = [th.text for th in self.browser.find_elements(By.CSS_SELECTOR, "table#overview thead th")]
        self.assertEqual(header[-1], "Supports along the line plan")
        cells = [row.find_elements(By.TAG_NAME, "td")[-1].text
                 for row in self.browser.find_elements(By.CSS_SELECTOR, "table#overview tbody tr")]
        self.assertEqual(len(cells), 2)
        for text in cells:
            self.assertRegex(text, r"^79 matched, 1 unseen, 0 missing, \d+ extra; km corrected by up to ")
        # The supports' cell wraps: the overview fits the window, no sideways scrolling.
        right, width = self.js("return [document.querySelector('table#overview').getBoundingClientRect().right, "
                               "document.documentElement.clientWidth];")
        self.assertLessEqual(right, width)
        columns = [th.text for th in self.browser.find_elements(By.CSS_SELECTOR, "table#findings thead th")]
        self.assertIn("support_before", columns)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "table#findings tbody tr")
        design = [r for r in rows if "stagger_design" in r.text]
        self.assertEqual(len(design), 1)
        with open(os.path.join(self.work, "Run_plan.csv")) as f:
            name = f.read().splitlines()[1 + 30].split(",")[0]
        self.assertIn(" %s " % name, design[0].text + " ")
        # 70 mm off at a 30 mm tolerance: 40 mm beyond it.
        self.assertRegex(design[0].text, r"\+4\d\.\d mm")

    def test_a_chart_zoomed_to_a_support_names_it_and_draws_its_design(self):
        chart = self.chart("Run_YCat.dat")
        self.js("arguments[0].scrollIntoView({block: 'center'})", chart)
        self.wait_drawn(chart)
        self.assertEqual(self.ink(chart, DESIGN, 0, 1), 0, "the whole recording draws no design marks")
        link = next(r for r in self.browser.find_elements(By.CSS_SELECTOR, "table#findings tbody tr")
                    if "stagger_design" in r.text).find_element(By.CSS_SELECTOR, "a.goto")
        before = int(chart.get_attribute("data-drawn") or 0)
        self.js("arguments[0].scrollIntoView({block: 'center'})", link)
        link.click()
        self.wait_drawn(chart, before)
        self.shot("support-named", chart)
        self.assertGreater(self.ink(chart, DESIGN, 0, 1), 10, "the support's design value is drawn")
        errors = self.console_errors()
        self.assertEqual(errors, [])


if __name__ == "__main__":
    base.browser.main()
