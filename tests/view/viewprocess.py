"""`railmeas view` as the tests run it: started on a free port (--port 0),
its address read from the one line it prints, and stopped by its process
id."""

import json
import os
import selectors
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request


class ViewProcess:
    def __init__(self, args, cwd=None, wait_s=20.0, env=None):
        exe = os.environ["RAILMEAS_EXE"]
        self.started = time.monotonic()
        self.process = subprocess.Popen([exe, "view", "--port", "0", *args], cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env)
        sel = selectors.DefaultSelector()
        sel.register(self.process.stdout, selectors.EVENT_READ)
        if not sel.select(timeout=wait_s):
            self.process.kill()
            raise RuntimeError("railmeas view printed no address within %.0f s" % wait_s)
        self.address = self.process.stdout.readline().strip()
        self.printed = time.monotonic()
        self.printed_wall = time.time()  # to compare with a browser's clock
        if not self.address.startswith("http://127.0.0.1:"):
            self.process.kill()
            raise RuntimeError("unexpected first line: %r; %s" % (self.address, self.process.stderr.read()))
        parts = urllib.parse.urlsplit(self.address)
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.base = "http://127.0.0.1:%d" % self.port

    def get(self, path, token=True, headers=None, timeout=30):
        """(status, headers, body) of GET path; the token added unless False."""
        url = self.base + path
        if token:
            url += ("&" if "?" in path else "?") + "token=" + self.token
        request = urllib.request.Request(url, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def json(self, path):
        status, _, body = self.get(path)
        if status != 200:
            raise AssertionError("%s: %d %s" % (path, status, body[:300]))
        return json.loads(body)

    def wait_prepared(self, timeout=120):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if all(r["prepared"] for r in self.json("/api/recordings")):
                return
            time.sleep(0.05)
        raise AssertionError("recordings not prepared within %d s" % timeout)

    def port_open(self):
        with socket.socket() as s:
            s.settimeout(1)
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Sends sig to the process (by its id) and returns its exit code."""
        if self.process.poll() is None:
            os.kill(self.process.pid, sig)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()
            raise
        finally:
            self.process.stdout.close()
            self.process.stderr.close()
