"""The night's report with an earlier night (report --earlier), in headless
Chromium: the section "Since the earlier night" lists the findings new and
gone first and the moved supports first among the changes, and each chart
draws the earlier night's stagger at its supports (dashed orange) under this
night's line; a page without an earlier night draws none of it.

Run by ctest: RAILMEAS_EXE and RAILMEAS_LINERUN name the programs,
RAILMEAS_REPORT_WORK the folder for the runs, the pages and the screenshots.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_browser_test as base  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

EARLIER = "#d08a2e"  # the earlier night's line


class EarlierNightInBrowser(base.ReportPage):
    @classmethod
    def setUpClass(cls):
        cls.require_browser()
        cls.make_work(os.environ["RAILMEAS_REPORT_WORK"])
        linerun = os.environ["RAILMEAS_LINERUN"]
        # Two nights along one plan of 60 supports; night 2 with its own
        # drift and start, another gap, and supports 20 and 40 moved 80 mm.
        subprocess.run([linerun, "--supports", "60", "--seed", "1", "--hidden", "10",
                        os.path.join(cls.work, "n1")], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([linerun, "--plan", os.path.join(cls.work, "n1_plan.csv"), "--seed", "2", "--drift", "-0.004",
                        "--start-error", "-7", "--hidden", "30", "--built-off", "20:80,40:80",
                        os.path.join(cls.work, "n2")], check=True, stdout=subprocess.DEVNULL)
        cls.pages = {}
        for night in ("n1", "n2"):
            folder = os.path.join(cls.work, night)
            os.makedirs(folder)
            shutil.move(os.path.join(cls.work, night + "_YCat.dat"), os.path.join(folder, "Line_YCat.dat"))
            with open(os.path.join(cls.work, night + "_run.txt")) as f:
                positions = f.read().split()
            page = os.path.join(cls.work, night + ".html")
            earlier = ["--earlier", "results-n1"] if night == "n2" else []
            run = subprocess.run([os.environ["RAILMEAS_EXE"], "report", *positions, "--line-plan", "n1_plan.csv",
                                  os.path.join(night, "Line_YCat.dat"), "--output", page, "--output-dir",
                                  "results-" + night, *earlier], capture_output=True, text=True, timeout=300,
                                 cwd=cls.work)
            if run.returncode != 0:
                raise AssertionError("railmeas report failed:\n" + run.stdout + run.stderr)
            cls.pages[night] = page
        with open(os.path.join(cls.work, "n1_plan.csv")) as f:
            cls.plan = [line.split(",")[0] for line in f.read().splitlines()[1:]]
        cls.page = cls.pages["n2"]
        cls.start_browser()

    def test_the_section_lists_what_changed_first(self):
        changes = [row.find_elements(By.TAG_NAME, "td")[1].text
                   for row in self.browser.find_elements(By.CSS_SELECTOR, "table#findings-compared tbody tr")]
        self.assertEqual(changes[:2], ["new", "gone"])
        self.assertEqual(set(changes[2:]), {"still"} if changes[2:] else set())
        supports = [row.find_elements(By.TAG_NAME, "td")[1].text
                    for row in self.browser.find_elements(By.CSS_SELECTOR, "table#changes tbody tr")]
        statuses = [row.find_elements(By.TAG_NAME, "td")[-1].text
                    for row in self.browser.find_elements(By.CSS_SELECTOR, "table#changes tbody tr")]
        both = [s for s, status in zip(supports, statuses) if status == "both"]
        self.assertEqual(sorted(both[:2]), sorted([self.plan[20], self.plan[40]]))

    def test_the_chart_draws_the_earlier_night_under_this_one(self):
        chart = self.chart("Line_YCat.dat")
        self.js("arguments[0].scrollIntoView({block: 'center'})", chart)
        self.wait_drawn(chart)
        self.shot("earlier-night", chart)
        self.assertGreater(self.ink(chart, EARLIER, 0, 1), 200, "the earlier night's line is drawn")
        errors = self.console_errors()
        self.assertEqual(errors, [])
        # Night 1's own page has no earlier night to draw.
        self.open_page(self.pages["n1"])
        chart = self.chart("Line_YCat.dat")
        self.js("arguments[0].scrollIntoView({block: 'center'})", chart)
        self.wait_drawn(chart)
        self.assertEqual(self.ink(chart, EARLIER, 0, 1), 0)
        self.open_page(self.page)


if __name__ == "__main__":
    base.browser.main()
