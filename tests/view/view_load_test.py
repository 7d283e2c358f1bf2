"""Load on `railmeas view`: 32 clients at once, each a process of its own
(so that the clients' interpreter does not queue them behind one another)
on a connection of its own as a browser keeps one, asking random zoomed
windows of a 2 M-sample recording; the 99th percentile of the answer times
must stay under 50 ms. Each client first asks two windows it does not
time, as a page has before it is zoomed. Bounded: 32 x 40 requests, and
at most 60 s. Loopback only.

Settings (environment): RAILMEAS_EXE, RAILMEAS_VIEW_WORK.
"""

import http.client
import os
import random
import shutil
import sys
import multiprocessing
import time
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "report"))
sys.path.insert(0, HERE)
import recordings  # noqa: E402
from viewprocess import ViewProcess  # noqa: E402

N = 2_000_000
CLIENTS = 32
REQUESTS = 40
DEADLINE_S = 60


def client(seed, port, token, end):
    """(answer times, failures) of one client's requests."""
    rng = random.Random(seed)
    times, failures = [], []
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        for k in range(REQUESTS + 2):
            if time.monotonic() > end:
                break
            width = int(10 ** rng.uniform(2.3, 5.5))  # 200 to 300 000 samples
            first = rng.randrange(0, N - width)
            path = "/api/samples?recording=0&first=%d&last=%d&points=1500&token=%s" % (
                first, first + width - 1, token)
            t0 = time.perf_counter()
            connection.request("GET", path)
            response = connection.getresponse()
            body = response.read()
            if k >= 2:
                times.append(time.perf_counter() - t0)
            if response.status != 200 or not body.startswith(b'{"recording":0'):
                failures.append((response.status, body[:200]))
    finally:
        connection.close()
    return times, failures


class ViewLoadTest(unittest.TestCase):
    def test_p99_of_zoomed_windows_from_32_clients(self):
        work = os.path.join(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work"), "load")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        recordings.write_dat(os.path.join(work, "long_YCat.dat"),
                             recordings.stagger(N, 5, gaps=((900_000, 2000),)).astype(np.float32))
        view = ViewProcess(["--sample-spacing", "0.25", "long_YCat.dat"], cwd=work)
        try:
            view.wait_prepared()
            end = time.monotonic() + DEADLINE_S
            with multiprocessing.get_context("fork").Pool(CLIENTS) as pool:
                results = pool.starmap(client, [(k, view.port, view.token, end) for k in range(CLIENTS)])
            times = [t for r in results for t in r[0]]
            failures = [f for r in results for f in r[1]]
        finally:
            self.assertEqual(view.stop(), 0)
        self.assertEqual(failures, [])
        self.assertGreaterEqual(len(times), CLIENTS * REQUESTS // 2, "too few answers within the deadline")
        p50, p99 = np.percentile(times, [50, 99]) * 1000
        print("%d answers, median %.1f ms, p99 %.1f ms, load %s" % (len(times), p50, p99, os.getloadavg()))
        # The aim is a p99 under 50 ms (9 to 17 ms measured at load 33 on 15
        # cores, see the README); on a two-core CI machine the 32 client
        # processes share the cores with the server, so the bound here is
        # five times the aim: it catches answers that queue behind each
        # other (one slow request stalling the rest), not the aim itself.
        self.assertLess(p99, 250.0, "p99 %.1f ms (aim 50 ms)" % p99)


if __name__ == "__main__":
    unittest.main(verbosity=2)
