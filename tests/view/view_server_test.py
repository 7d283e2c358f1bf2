"""`railmeas view` as a running server on the loopback: its data against the
recording's own samples, what it refuses (and how), the cookie, a long
request beside short ones, the cache folder, and Ctrl-C / SIGTERM closing
the port with exit code 0.

Settings (environment): RAILMEAS_EXE (the tool), RAILMEAS_VIEW_WORK (a
folder for the recordings).
"""

import json
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "report"))
sys.path.insert(0, HERE)
import recordings  # noqa: E402
from viewprocess import ViewProcess  # noqa: E402

N = 300_000
SPACING_M = 0.25


class ViewServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.stagger = recordings.stagger(N, 3, wide=(200,), gaps=((70_000, 400),)).astype(np.float32)
        cls.height = recordings.height(N, 4, lows=((150_000, 80),)).astype(np.float32)
        recordings.write_dat(os.path.join(cls.work, "night_YCat.dat"), cls.stagger)
        recordings.write_dat(os.path.join(cls.work, "night_ZCat.dat"), cls.height)
        cls.args = ["--sample-spacing", str(SPACING_M), "--start-km", "31", "--stagger-limit", "300",
                    "--height-min", "5100", "night_YCat.dat", "night_ZCat.dat"]
        cls.view = ViewProcess(cls.args, cwd=cls.work)
        cls.view.wait_prepared()

    @classmethod
    def tearDownClass(cls):
        if cls.view.process.poll() is None:
            cls.view.stop()

    def test_recordings_list_the_night(self):
        listed = self.view.json("/api/recordings")
        self.assertEqual([(r["id"], r["name"], r["kind"], r["samples"], r["unit"]) for r in listed],
                         [(0, "night_YCat.dat", "stagger", N, "mm"), (1, "night_ZCat.dat", "height", N, "mm")])
        self.assertEqual(listed[0]["first_km"], 31)
        self.assertAlmostEqual(listed[0]["last_km"], 31 + (N - 1) * SPACING_M / 1000, places=9)
        self.assertTrue(all(r["error"] is None and r["findings"] >= 1 for r in listed))
        self.assertEqual(listed[0]["lines"], [[300, "stagger limit ±300 mm"], [-300, "stagger limit ±300 mm"]])
        self.assertEqual(listed[1]["lines"], [[5100, "height minimum 5100 mm"]])

    def test_samples_are_the_recordings_own_values(self):
        # Single samples where the view is narrow, min/max per bucket where it
        # is wide; both checked against the samples of the file itself.
        first, last = 123_457, 123_656
        got = self.view.json("/api/samples?recording=0&first=%d&last=%d&points=400" % (first, last))
        self.assertEqual((got["first"], got["last"], got["samples_per_point"]), (first, last, 1))
        self.assertEqual(np.array(got["raw_min"], dtype=np.float32).tolist(), self.stagger[first:last + 1].tolist())
        self.assertEqual(got["raw_min"], got["raw_max"])
        np.testing.assert_allclose(got["km"], 31 + np.arange(first, last + 1) * SPACING_M / 1000, rtol=0, atol=1e-12)

        got = self.view.json("/api/samples?recording=1&first=1000&last=250999&points=1000")
        per = got["samples_per_point"]
        self.assertEqual(per, 250)
        blocks = self.height[1000:251000].reshape(-1, per)
        self.assertEqual(np.array(got["raw_min"], dtype=np.float32).tolist(), np.nanmin(blocks, axis=1).tolist())
        self.assertEqual(np.array(got["raw_max"], dtype=np.float32).tolist(), np.nanmax(blocks, axis=1).tolist())
        self.assertTrue(all(lo <= hi for lo, hi in zip(got["filtered_min"], got["filtered_max"])))

        # A window inside the missing stretch has no values: null, not 0.
        gap = self.view.json("/api/samples?recording=0&first=70100&last=70109")
        self.assertEqual(gap["raw_min"], [None] * 10)

    def test_findings_and_supports_page_through(self):
        everything = self.view.json("/api/findings?recording=0&limit=5000")
        total = everything["total"]
        self.assertEqual(everything["header"].split(",")[:3], ["kind", "first_sample", "last_sample"])
        self.assertGreaterEqual(total, 2)  # the wide swing and the dropout at least
        kinds = {f["kind"] for f in everything["findings"]}
        self.assertTrue({"stagger", "dropout"} <= kinds, kinds)
        paged = []
        for offset in range(0, total, 1):
            page = self.view.json("/api/findings?recording=0&limit=1&offset=%d" % offset)
            self.assertEqual(page["total"], total)
            paged += page["findings"]
        self.assertEqual(paged, everything["findings"])
        dropout = next(f for f in everything["findings"] if f["kind"] == "dropout")
        # The dropout is the stretch not measured, as the raw samples of that
        # window show it.
        around = self.view.json("/api/samples?recording=0&first=69500&last=70899&points=1400")
        missing = [69500 + i for i, v in enumerate(around["raw_min"]) if v is None]
        self.assertEqual((dropout["first_sample"], dropout["last_sample"]), (missing[0], missing[-1]))
        self.assertEqual(len(missing), missing[-1] - missing[0] + 1)
        self.assertIsNone(dropout["peak"])
        near = self.view.json("/api/findings?recording=0&first=69000&last=71000")
        self.assertEqual([f["kind"] for f in near["findings"]], ["dropout"])
        # How far beyond its limit, as the report's table has it.
        swing = next(f for f in everything["findings"] if f["kind"] == "stagger")
        self.assertAlmostEqual(swing["beyond"], abs(swing["peak"]) - 300, places=9)
        self.assertIsNone(dropout["beyond"])
        # As the findings file has them: km and lengths to the millimetre.
        for f in everything["findings"]:
            for key in ("start_km", "end_km", "peak_km"):
                if f[key] is not None:
                    self.assertEqual(round(f[key], 6), f[key])
            self.assertEqual(round(f["length_m"], 3), f["length_m"])
        supports = self.view.json("/api/supports?recording=0&first=0&last=9999")
        self.assertEqual(supports["total"], len(supports["supports"]))
        self.assertTrue(all(0 <= s["sample"] <= 9999 and s["side"] in ("left", "right") for s in supports["supports"]))
        self.assertEqual({s["turning_point"] for s in supports["supports"]}, {"support"})
        # The turning points at the dropout's edges are named as such.
        edges = self.view.json("/api/supports?recording=0&first=69000&last=71000")["supports"]
        self.assertIn("dropout_edge", [s["turning_point"] for s in edges])

    def test_refusals(self):
        v = self.view
        host = {"Host": "127.0.0.1:%d" % v.port}
        cases = [
            # (path, token, headers, status, words in the JSON message)
            ("/api/recordings", False, None, 403, "token"),
            ("/api/recordings?token=" + "0" * 32, False, None, 403, "token"),
            ("/api/recordings?token=" + v.token[:-1], False, None, 403, "token"),
            ("/api/recordings", True, {"Host": "attacker.example:%d" % v.port}, 403, "answers requests to"),
            ("/api/recordings", True, {"Host": "127.0.0.1"}, 403, "answers requests to"),
            ("/etc/passwd", True, None, 404, "no such page"),
            ("/../../etc/passwd", True, None, 404, "no such page"),
            ("/page.js/../../../etc/hosts", True, None, 404, "no such page"),
            ("/api/samples?recording=0&first=-5", True, host, 400, "first must be a whole number"),
            ("/api/samples?recording=0&last=%d" % N, True, None, 400, "last must be below"),
            ("/api/samples?recording=0&first=abc", True, None, 400, "'abc' is given"),
            ("/api/samples?recording=0&points=1000000", True, None, 400, "points must be 1 to"),
            ("/api/samples?recording=7", True, None, 400, "no recording 7"),
            ("/api/findings?recording=0&limit=99999", True, None, 400, "limit must be"),
            ("/api/place?recording=0&km=31.1", False, None, 403, "token"),
            ("/api/place?recording=0&km=31.1", True, {"Host": "attacker.example:%d" % v.port}, 403,
             "answers requests to"),
            ("/api/place?recording=0", True, None, 400, "km=KM is needed"),
            ("/api/place?recording=0&km=abc", True, None, 400, "km must be a number of km; 'abc' is given"),
            ("/api/place?recording=0&km=nan", True, None, 400, "'nan' is given"),
            ("/api/place?recording=9&km=31.1", True, None, 400, "no recording 9"),
        ]
        for path, token, headers, status, words in cases:
            with self.subTest(path=path, headers=headers):
                got, head, body = v.get(path, token=token, headers=headers)
                self.assertEqual(got, status, body)
                self.assertIn(words, json.loads(body)["error"])
                self.assertEqual(head["Content-Type"], "application/json")
                self.assertEqual(head["X-Content-Type-Options"], "nosniff")

    def test_page_sets_the_cookie_and_carries_the_policy(self):
        status, head, body = self.view.get("/")
        self.assertEqual(status, 200)
        self.assertIn(b"/page.js", body)
        policy = head["Content-Security-Policy"]
        self.assertIn("default-src 'none'", policy)
        self.assertIn("script-src 'self'", policy)
        self.assertNotIn("unsafe", policy)
        self.assertEqual(head["X-Content-Type-Options"], "nosniff")
        cookie = head["Set-Cookie"].split(";")[0]
        self.assertEqual(cookie, "railmeas_view_%d=%s" % (self.view.port, self.view.token))
        self.assertIn("HttpOnly", head["Set-Cookie"])
        self.assertIn("SameSite=Strict", head["Set-Cookie"])
        # The cookie alone lets the page's script ask for data.
        status, _, _ = self.view.get("/api/recordings", token=False, headers={"Cookie": cookie})
        self.assertEqual(status, 200)
        status, _, _ = self.view.get("/api/recordings", token=False, headers={"Cookie": cookie[:-1] + "x"})
        self.assertEqual(status, 403)

    def test_only_the_loopback_is_bound(self):
        addresses = {a[4][0] for a in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET)}
        addresses.discard("127.0.0.1")
        addresses |= {"127.0.0.2"}  # another loopback address: not bound either
        for address in addresses:
            with self.subTest(address=address), socket.socket() as s:
                s.settimeout(1)
                self.assertNotEqual(s.connect_ex((address, self.view.port)), 0)

    def test_a_long_request_does_not_hold_up_short_ones(self):
        # Idle connections that never finish their request, and the widest
        # windows of both recordings asked over and over meanwhile.
        idle = []
        for _ in range(6):
            s = socket.create_connection(("127.0.0.1", self.view.port))
            s.sendall(b"GET /api/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # never ends
            idle.append(s)
        stop = threading.Event()

        def wide():
            while not stop.is_set():
                self.view.get("/api/samples?recording=0&points=20000")

        busy = [threading.Thread(target=wide) for _ in range(4)]
        for t in busy:
            t.start()
        try:
            times = []
            for k in range(30):
                t0 = time.monotonic()
                status, _, _ = self.view.get("/api/samples?recording=1&first=%d&last=%d" % (k * 1000, k * 1000 + 199))
                times.append(time.monotonic() - t0)
                self.assertEqual(status, 200)
            self.assertLess(max(times), 1.0, times)
        finally:
            stop.set()
            for t in busy:
                t.join()
            for s in idle:
                s.close()

    def test_a_client_gone_mid_answer_does_not_end_the_server(self):
        for _ in range(10):
            s = socket.create_connection(("127.0.0.1", self.view.port))
            # Closed with a reset while the widest answer is being sent.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.sendall(("GET /api/samples?recording=0&points=20000&token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                       % (self.view.token, self.view.port)).encode())
            s.recv(16)
            s.close()
        self.assertIsNone(self.view.process.poll())
        self.assertEqual(self.view.get("/api/recordings")[0], 200)

    def test_post_is_refused(self):
        import urllib.request
        request = urllib.request.Request(self.view.base + "/api/recordings?token=" + self.view.token, data=b"x",
                                         method="POST")
        try:
            urllib.request.urlopen(request, timeout=10)
            self.fail("POST accepted")
        except urllib.error.HTTPError as e:
            self.assertEqual(e.code, 405)


class ViewLifeTest(unittest.TestCase):
    """Each start of its own: the signals, and the cache folder."""

    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work"), "life")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.samples = recordings.stagger(400_000, 9).astype(np.float32)
        recordings.write_dat(os.path.join(cls.work, "a_YCat.dat"), cls.samples)
        recordings.write_dat(os.path.join(cls.work, "b_YCat.dat"), cls.samples[::-1].copy())

    def test_ctrl_c_and_sigterm_close_the_port_with_exit_0(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                view = ViewProcess(["a_YCat.dat", "b_YCat.dat"], cwd=self.work)
                self.assertTrue(view.port_open())
                self.assertEqual(view.get("/api/recordings")[0], 200)
                self.assertEqual(view.stop(sig), 0)
                self.assertFalse(view.port_open())

    @staticmethod
    def reading(pid, name):
        """Whether the process has a file of this name open."""
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                try:
                    if os.path.basename(os.readlink("/proc/%d/fd/%s" % (pid, fd))) == name:
                        return True
                except OSError:
                    pass
        except OSError:
            pass
        return False

    def test_a_stop_while_the_night_is_opened_exits_0_having_served_nothing(self):
        # A night that takes a moment to open: one km per sample from a text
        # file of two million lines, read before anything is served.
        night = os.path.join(self.work, "slow")
        os.makedirs(night, exist_ok=True)
        n = 2_000_000
        recordings.write_dat(os.path.join(night, "slow_YCat.dat"), recordings.stagger(n, 5).astype(np.float32))
        np.savetxt(os.path.join(night, "slow_km.txt"), 31 + np.arange(n) * 0.00025, fmt="%.5f")
        with open(os.path.join(night, "table.csv"), "w") as f:
            f.write("recording,sample_spacing,start_km,decreasing,positions\nslow_YCat.dat,,,,slow_km.txt\n")
        before = sorted(os.listdir(night))
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                temporary = os.path.join(self.work, "tmp")
                shutil.rmtree(temporary, ignore_errors=True)
                os.makedirs(temporary)
                with socket.socket() as s:
                    s.bind(("127.0.0.1", 0))
                    port = s.getsockname()[1]
                process = subprocess.Popen(
                    [os.environ["RAILMEAS_EXE"], "view", "--port", str(port), "--cache", "cache",
                     "--positions-table", "table.csv", "slow_YCat.dat"],
                    cwd=night, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                    env=dict(os.environ, TMPDIR=temporary))
                try:
                    # Signalled while it reads the positions, before its address.
                    deadline = time.monotonic() + 20
                    while not self.reading(process.pid, "slow_km.txt"):
                        if process.poll() is not None or time.monotonic() > deadline:
                            break
                    sel = selectors.DefaultSelector()
                    sel.register(process.stdout, selectors.EVENT_READ)
                    self.assertEqual(sel.select(timeout=0), [], "the night was open before the stop could be sent")
                    os.kill(process.pid, sig)
                    out, err = process.communicate(timeout=60)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.communicate()
                self.assertEqual(process.returncode, 0, err)
                self.assertEqual(out, "")  # no address: nothing was served
                self.assertIn("stopped before the night was served", err)
                with socket.socket() as s:
                    self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0)
                self.assertEqual(sorted(os.listdir(night)), before)  # not even the cache folder
                self.assertEqual(os.listdir(temporary), [])

    def test_open_starts_the_browser_on_the_address_with_no_signal_held_back(self):
        # A stand-in for the default browser: it notes its address and the
        # signals it was started with blocked, then ends.
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        noted = os.path.join(self.work, "opened.txt")
        if os.path.exists(noted):
            os.remove(noted)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/usr/bin/python3\nimport os, sys\n"
                    "blocked = next(l for l in open('/proc/self/status') if l.startswith('SigBlk:'))\n"
                    "open(%r, 'w').write(sys.argv[1] + '\\n' + blocked)\nos.rename(%r, %r)\n"
                    % (noted + ".part", noted + ".part", noted))
        os.chmod(opener, 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        view = ViewProcess(["--open", "a_YCat.dat"], cwd=self.work, env=env)
        try:
            deadline = time.monotonic() + 20
            while not os.path.exists(noted) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(noted) as f:
                address, blocked = f.read().split("\n")[:2]
            self.assertEqual(address, view.address)
            mask = int(blocked.split()[1], 16)
            for sig in (signal.SIGINT, signal.SIGTERM):
                self.assertFalse(mask & (1 << (sig - 1)), "%s blocked in the browser: %s" % (sig.name, blocked))
        finally:
            self.assertEqual(view.stop(), 0)

    def test_open_without_a_browser_says_to_open_the_address(self):
        # An opener that finds no browser, as xdg-open on a machine without one.
        bin_dir = os.path.join(self.work, "bin-none")
        os.makedirs(bin_dir, exist_ok=True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n")
        os.chmod(opener, 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        view = ViewProcess(["--open", "a_YCat.dat"], cwd=self.work, env=env)
        try:
            self.assertEqual(view.json("/api/recordings")[0]["name"], "a_YCat.dat")  # still serving
            time.sleep(0.5)
        finally:
            os.kill(view.process.pid, signal.SIGTERM)
            self.assertEqual(view.process.wait(timeout=30), 0)
            err = view.process.stderr.read()
            view.process.stdout.close()
            view.process.stderr.close()
        self.assertIn("railmeas: note: no browser was opened (xdg-open ended with exit code 3); open the address "
                      "above yourself", err)

    def test_a_second_start_with_the_cache_answers_at_once_and_the_same(self):
        cache = os.path.join(self.work, "cache")
        shutil.rmtree(cache, ignore_errors=True)
        args = ["--cache", cache, "--stagger-limit", "150", "a_YCat.dat", "b_YCat.dat"]
        window = "/api/samples?recording=1&first=1000&last=30999&points=3000"
        first = ViewProcess(args, cwd=self.work)
        first.wait_prepared()
        answers = (first.json(window), first.json("/api/findings?recording=1"), first.json("/api/supports?recording=1"))
        self.assertEqual(first.stop(), 0)
        self.assertEqual(len([f for f in os.listdir(cache) if f.endswith(".view")]), 2)

        second = ViewProcess(args, cwd=self.work)
        try:
            second.wait_prepared(timeout=5)
            ready_s = time.monotonic() - second.printed
            self.assertEqual((second.json(window), second.json("/api/findings?recording=1"),
                              second.json("/api/supports?recording=1")), answers)
        finally:
            self.assertEqual(second.stop(), 0)
        self.assertLess(ready_s, 2.0)


class ViewPlacesAndFailsAsTheReportTest(unittest.TestCase):
    """Each recording in its place by --positions-table, and a recording the
    report fails (mostly out of range) named with the report's message
    rather than served, unless --allow-out-of-range."""

    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work"), "places")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.n = 20_000
        recordings.write_dat(os.path.join(cls.work, "up_YCat.dat"), recordings.stagger(cls.n, 5).astype(np.float32))
        recordings.write_dat(os.path.join(cls.work, "down_YCat.dat"), recordings.stagger(cls.n, 6).astype(np.float32))
        # Two in five samples beyond the stagger range (500 mm): read wrongly, as the report sees it.
        wrong = recordings.stagger(cls.n, 7).astype(np.float32)
        wrong[::5] = 900
        wrong[1::5] = -900
        recordings.write_dat(os.path.join(cls.work, "wrong_YCat.dat"), wrong)
        cls.table = os.path.join(cls.work, "places.csv")
        with open(cls.table, "w") as f:
            f.write("recording,sample_spacing,start_km,decreasing\n"
                    "up_YCat.dat,0.25,12.5,no\n"
                    "down_YCat.dat,0.5,40,yes\n")

    def refused(self, args):
        """(exit code, standard output, standard error) of a view that must not start."""
        exe = os.environ["RAILMEAS_EXE"]
        done = subprocess.run([exe, "view", "--port", "0", *args], cwd=self.work, capture_output=True, text=True,
                              timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_the_table_places_each_recording(self):
        view = ViewProcess(["--positions-table", "places.csv", "up_YCat.dat", "down_YCat.dat"], cwd=self.work)
        try:
            view.wait_prepared()
            up, down = view.json("/api/recordings")
            last = self.n - 1
            self.assertEqual((up["first_km"], down["first_km"]), (12.5, 40))
            self.assertAlmostEqual(up["last_km"], 12.5 + last * 0.25 / 1000, places=9)
            self.assertAlmostEqual(down["last_km"], 40 - last * 0.5 / 1000, places=9)
            for rec, start, step in ((0, 12.5, 0.25e-3), (1, 40, -0.5e-3)):
                got = view.json("/api/samples?recording=%d&first=1000&last=1199&points=200" % rec)
                self.assertEqual(got["samples_per_point"], 1)
                np.testing.assert_allclose(got["km"], start + np.arange(1000, 1200) * step, rtol=0, atol=1e-12)
        finally:
            self.assertEqual(view.stop(), 0)

    def test_a_bad_table_is_refused_before_anything_is_served(self):
        missing = os.path.join(self.work, "missing.csv")
        with open(missing, "w") as f:
            f.write("recording,sample_spacing,start_km,decreasing\nup_YCat.dat,0.25,12.5,no\n")
        stranger = os.path.join(self.work, "stranger.csv")
        with open(stranger, "w") as f:
            f.write("recording,sample_spacing,start_km,decreasing\nup_YCat.dat,0.25,0,no\n"
                    "down_YCat.dat,0.25,0,no\nother_YCat.dat,0.25,0,no\n")
        night = ["up_YCat.dat", "down_YCat.dat"]
        cases = [
            (["--positions-table", "missing.csv"], "names no positions for down_YCat.dat"),
            (["--positions-table", "stranger.csv"], "line 4: other_YCat.dat is no recording of this night"),
            (["--positions-table", "nowhere.csv"], "nowhere.csv"),
            (["--positions-table", "places.csv", "--sample-spacing", "0.25"], "leave out --sample-spacing"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                code, out, err = self.refused(args + night)
                self.assertEqual((code, out), (2, ""), err)
                self.assertIn(words, err)

    def test_mostly_out_of_range_fails_as_in_the_report_unless_allowed(self):
        exe = os.environ["RAILMEAS_EXE"]
        report = subprocess.run([exe, "report", "--output", "night.html", "wrong_YCat.dat"], cwd=self.work,
                                capture_output=True, text=True, timeout=60)
        self.assertNotEqual(report.returncode, 0)
        view = ViewProcess(["wrong_YCat.dat", "up_YCat.dat"], cwd=self.work)
        try:
            view.wait_prepared()
            wrong, up = view.json("/api/recordings")
            self.assertIn("--allow-out-of-range", wrong["error"])
            self.assertIn(wrong["error"], report.stderr)
            self.assertIsNone(up["error"])
            status, _, body = view.get("/api/samples?recording=0&first=0&last=99")
            self.assertEqual(status, 409)
            self.assertEqual(json.loads(body)["error"], wrong["error"])
            self.assertEqual(view.get("/api/samples?recording=1&first=0&last=99")[0], 200)
        finally:
            self.assertEqual(view.stop(), 0)
        view = ViewProcess(["--allow-out-of-range", "wrong_YCat.dat"], cwd=self.work)
        try:
            view.wait_prepared()
            self.assertIsNone(view.json("/api/recordings")[0]["error"])
            got = view.json("/api/samples?recording=0&first=0&last=99&points=100")
            self.assertEqual(got["raw_max"][:2], [900, -900])
            self.assertIsNotNone(got["filtered_min"])
        finally:
            self.assertEqual(view.stop(), 0)


def csv_rows(path):
    """(header, rows as dicts) of a CSV file without quotes."""
    with open(path) as f:
        header, *lines = f.read().splitlines()
    columns = header.split(",")
    return header, [dict(zip(columns, line.split(","))) for line in lines]


def as_served(text, served):
    """A file's cell as the JSON serves it: a text as it is, else a number
    (null for an empty cell)."""
    if isinstance(served, str):
        return text
    return None if text == "" else float(text)


class ViewAlongALinePlanTest(unittest.TestCase):
    """A run's stagger and height recordings along their line plan, with
    filters other than the defaults: each recording's supports and findings
    the rows of the report's files, the km the plan's; a second start with
    the cache answers the same without preparing again, a changed plan is
    not served from it; a height recording without its stagger partner
    fails as in the report."""

    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(os.environ.get("RAILMEAS_VIEW_WORK") or os.path.join(HERE, "work"), "plan")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        linerun = os.path.join(os.path.dirname(os.environ["RAILMEAS_EXE"]), "tests", "railmeas-linerun")
        subprocess.run([linerun, "--supports", "60", "--hidden", "20", "--drift", "0.004",
                        "--built-height-off", "10:80,30:-70", "run"], cwd=cls.work, check=True, capture_output=True,
                       timeout=60)
        with open(os.path.join(cls.work, "run_run.txt")) as f:
            cls.positions = f.read().split()
        cls.args = ["--line-plan", "run_plan.csv", "--design-height-tolerance", "40", "--dropout-length", "40",
                    "--stagger-median-window", "51",
                    "--height-average-window", "60", *cls.positions]
        cls.night = ["run_YCat.dat", "run_ZCat.dat"]
        exe = os.environ["RAILMEAS_EXE"]
        subprocess.run([exe, "report", *cls.args, "--output-dir", "out", "--output", "night.html", *cls.night],
                       cwd=cls.work, check=True, capture_output=True, timeout=60)

    def report_rows(self, name):
        return csv_rows(os.path.join(self.work, "out", name))

    def assert_rows_served(self, served, rows, skip=()):
        self.assertEqual(len(served), len(rows))
        for got, want in zip(served, rows):
            self.assertEqual({k: got[k] for k in want if k not in skip},
                             {k: as_served(v, got[k]) for k, v in want.items() if k not in skip})

    def answers(self, view):
        """Every answer of the night that the cache must keep."""
        out = [view.json("/api/recordings")]
        for rec in (0, 1):
            out += [view.json("/api/supports?recording=%d&limit=5000" % rec),
                    view.json("/api/findings?recording=%d&limit=5000" % rec),
                    view.json("/api/samples?recording=%d&first=2000&last=5999&points=500" % rec)]
        return out

    def test_both_recordings_are_placed_as_in_the_report(self):
        _, supports = self.report_rows("run_YCat_supports.csv")
        plan = {row["support"]: float(row["km"]) for row in csv_rows(os.path.join(self.work, "run_plan.csv"))[1]}
        view = ViewProcess(self.args + self.night, cwd=self.work)
        try:
            view.wait_prepared()
            stagger, height = view.json("/api/recordings")
            self.assertEqual((stagger["error"], height["error"]), (None, None))
            # The height recording lies where its stagger partner lies.
            self.assertEqual((height["first_km"], height["last_km"]), (stagger["first_km"], stagger["last_km"]))
            for rec, name in ((0, "run_YCat"), (1, "run_ZCat")):
                with self.subTest(recording=name):
                    got = view.json("/api/supports?recording=%d&limit=5000" % rec)["supports"]
                    self.assert_rows_served(got, supports, skip=("line_plan",))
                    header, findings = self.report_rows(name + "_findings.csv")
                    served = view.json("/api/findings?recording=%d&limit=5000" % rec)
                    self.assertEqual(served["header"], header)
                    self.assert_rows_served(served["findings"], findings)
            # The off-design heights are the height recording's findings alone, listed once.
            kinds = [[f["kind"] for f in view.json("/api/findings?recording=%d" % rec)["findings"]] for rec in (0, 1)]
            self.assertNotIn("height_design", kinds[0])
            self.assertEqual(kinds[1].count("height_design"), 2)
            self.assertEqual(view.json("/api/findings?recording=1&kind=height_design")["total"], 2)
            matched = [r for r in got if r["status"] == "matched"]
            self.assertGreater(len(matched), 50)
            self.assertIn("unseen", {r["status"] for r in got})
            for r in matched:
                self.assertEqual(r["km"], plan[r["support"]])
            # Each chart's km at a matched support is the plan's, to the millimetre.
            s = matched[len(matched) // 2]
            for rec in (0, 1):
                at = view.json("/api/samples?recording=%d&first=%d&last=%d&points=1" % (rec, s["sample"], s["sample"]))
                self.assertAlmostEqual(at["km"][0], s["km"], delta=0.5e-6)
            self.assertNotAlmostEqual(stagger["first_km"], float(self.positions[self.positions.index("--start-km") + 1]),
                                      places=4)
            # The place of a km in each recording is the sample whose served
            # km is nearest: at every matched support, half-way between two,
            # and beyond the ends.
            asked = [r["km"] for r in matched] + [(a["km"] + b["km"]) / 2 for a, b in zip(matched, matched[1:])]
            for rec, listed in ((0, stagger), (1, height)):
                n = listed["samples"]
                self.assertLessEqual(n, 20000)
                served = view.json("/api/samples?recording=%d&points=%d" % (rec, n))["km"]
                for km in asked + [served[0] - 0.5, served[-1] + 0.5]:
                    nearest = min(range(n), key=lambda i: (abs(served[i] - km), i))
                    place = view.json("/api/place?recording=%d&km=%r" % (rec, km))
                    self.assertEqual((place["sample"], place["sample_km"]), (nearest, served[nearest]), (rec, km))
        finally:
            self.assertEqual(view.stop(), 0)

    def test_the_cache_serves_a_second_start_as_the_first_until_the_plan_changes(self):
        cache = os.path.join(self.work, "cache")
        shutil.rmtree(cache, ignore_errors=True)

        def entries():
            # An entry made again is written anew (another file renamed into place).
            return {f: (os.stat(os.path.join(cache, f)).st_ino, os.stat(os.path.join(cache, f)).st_mtime_ns)
                    for f in os.listdir(cache) if f.endswith(".view")}

        def start(args):
            view = ViewProcess(args + ["--cache", cache] + self.night, cwd=self.work)
            try:
                view.wait_prepared()
                return self.answers(view)
            finally:
                self.assertEqual(view.stop(), 0)

        first = start(self.args)
        made = entries()
        self.assertEqual(len(made), 2)
        self.assertEqual(start(self.args), first)
        self.assertEqual(entries(), made)

        # The stagger recording saved again (the same samples, a later
        # time): its own entry and its height partner's are made anew.
        stagger = os.path.join(self.work, "run_YCat.dat")
        st = os.stat(stagger)
        os.utime(stagger, ns=(st.st_atime_ns, st.st_mtime_ns + 2_000_000_000))
        self.assertEqual(start(self.args), first)
        saved = entries()
        self.assertEqual(len(saved), 4)
        self.assertEqual({f: saved[f] for f in made}, made)
        made = saved

        # One support moved by 4 m: every recording is matched to it again.
        header, rows = csv_rows(os.path.join(self.work, "run_plan.csv"))
        moved = rows[30]
        moved["km"] = "%.6f" % (float(moved["km"]) + 0.004)
        with open(os.path.join(self.work, "moved_plan.csv"), "w") as f:
            f.write(header + "\n" + "".join(",".join(r.values()) + "\n" for r in rows))
        args = [a if a != "run_plan.csv" else "moved_plan.csv" for a in self.args]
        again = start(args)
        now = entries()
        self.assertEqual(len(now), 6)
        self.assertEqual({f: now[f] for f in made}, made)
        for supports in (again[1], again[4]):
            row = next(r for r in supports["supports"] if r["support"] == moved["support"])
            self.assertEqual(row["km"], float(moved["km"]))

    def test_a_height_recording_without_its_stagger_partner_fails_as_in_the_report(self):
        alone = os.path.join(self.work, "alone")
        os.makedirs(alone, exist_ok=True)
        shutil.copy(os.path.join(self.work, "run_ZCat.dat"), os.path.join(alone, "lone_ZCat.dat"))
        shutil.copy(os.path.join(self.work, "run_YCat.dat"), os.path.join(alone, "other_YCat.dat"))
        args = [a if a != "run_plan.csv" else os.path.join(self.work, "run_plan.csv") for a in self.args]
        night = ["lone_ZCat.dat", "other_YCat.dat"]
        exe = os.environ["RAILMEAS_EXE"]
        report = subprocess.run([exe, "report", *args, "--output", "night.html", *night], cwd=alone,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(report.returncode, 1, report.stderr)
        view = ViewProcess(args + night, cwd=alone)
        try:
            view.wait_prepared()
            lone, other = view.json("/api/recordings")
            self.assertIn("NAME_YCat beside NAME_ZCat", lone["error"])
            self.assertIn(lone["error"], report.stderr)
            status, _, body = view.get("/api/samples?recording=0&first=0&last=99")
            self.assertEqual((status, json.loads(body)["error"]), (409, lone["error"]))
            self.assertIsNone(other["error"])
            self.assertEqual(view.get("/api/samples?recording=1&first=0&last=99")[0], 200)
            self.assertGreater(view.json("/api/supports?recording=1")["total"], 50)
        finally:
            self.assertEqual(view.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
