"""A real headless Chromium driven through WebDriver, as the browser tests
open the report's and the view's pages: Debian's chromium and
chromium-driver with python3-selenium.

BrowserTest is the base of such a test class. Its set-up finds the two
programs (RAILMEAS_CHROMIUM and RAILMEAS_CHROMEDRIVER, else on PATH) or
skips the tests; makes the test's folder with its screenshots folder;
starts chromedriver on a free port (its log, chromedriver.log, in the
test's folder) and a Chromium with a profile of its own, with --no-sandbox
only when running as root; and stops both by their processes. main() runs
the tests and exits with ctest's skip code when every test was skipped.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SKIP = 77  # ctest's SKIP_RETURN_CODE


def find_program(setting, names):
    """The program the environment setting names, else the first of `names` on PATH."""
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


class BrowserTest(unittest.TestCase):
    """The browser is class-wide: `browser` (the WebDriver), `driver_process`
    (chromedriver, whose descendants are the browser's processes), `work` and
    `shots` (the folders)."""

    @classmethod
    def require_browser(cls):
        """Finds Chromium and chromedriver, or skips the class's tests: called
        first, before a set-up that takes long."""
        cls.chromium = find_program("RAILMEAS_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
        cls.chromedriver = find_program("RAILMEAS_CHROMEDRIVER", ["chromedriver"])
        if not cls.chromium or not cls.chromedriver:
            raise unittest.SkipTest("chromium and chromedriver are needed (apt-get install chromium chromium-driver)")

    @classmethod
    def make_work(cls, work):
        """The test's folder, emptied, with its screenshots folder: both stay
        after the run as its artefacts."""
        cls.work = os.path.abspath(work)
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.shots = os.path.join(cls.work, "screenshots")
        os.makedirs(cls.shots)

    @classmethod
    def start_browser(cls, profile_prefix="railmeas-chromium-", page_load_timeout=60, downloads=None):
        """chromedriver on a free port and a headless Chromium through it;
        `downloads`, where given, is the folder downloads go to unasked."""
        cls.profile = tempfile.mkdtemp(prefix=profile_prefix)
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
        if downloads is not None:
            options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                      "download.prompt_for_download": False})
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
        cls.browser = webdriver.Remote(command_executor="http://127.0.0.1:%d" % port, options=options)
        cls.browser.set_page_load_timeout(page_load_timeout)

    @classmethod
    def stop_browser(cls):
        browser = getattr(cls, "browser", None)
        if browser is not None:
            try:
                browser.quit()
            except Exception:
                pass
            cls.browser = None
        process = getattr(cls, "driver_process", None)
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        log = getattr(cls, "driver_log", None)
        if log is not None:
            log.close()
        shutil.rmtree(getattr(cls, "profile", ""), ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        cls.stop_browser()

    # The page's helpers ----------------------------------------------------

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def console_errors(self, levels=("SEVERE",)):
        """The browser console's entries of these levels since last asked
        (a script error on the page is SEVERE)."""
        return [e for e in self.browser.get_log("browser") if e["level"] in levels]

    def chart(self, recording):
        return self.browser.find_element(By.CSS_SELECTOR, '.chart[data-recording="%s"]' % recording)

    def drawn(self, element):
        """How many times the chart has been drawn."""
        return int(element.get_attribute("data-drawn") or 0)

    def wait_drawn(self, element, after=0):
        WebDriverWait(self.browser, 10).until(lambda b: self.drawn(element) > after)

    def shot(self, name, element=None):
        """A screenshot of the page, or of one element, kept in the screenshots folder."""
        path = os.path.join(self.shots, name + ".png")
        if element is None:
            self.browser.save_screenshot(path)
        else:
            element.screenshot(path)
        return path


def main():
    """Runs the tests of the calling script; exits 0 when they pass, SKIP when
    every one was skipped (no browser), 1 otherwise."""
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    if result.skipped and not result.failures and not result.errors and len(result.skipped) >= result.testsRun:
        sys.exit(SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
