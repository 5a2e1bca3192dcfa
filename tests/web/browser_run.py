#!/usr/bin/env python3
"""Opens the browser build's page in headless Chromium and keeps what the page reports.

    browser_run.py SITE OUT QUERY WAIT_FOR [TIMEOUT_SECONDS]

Serves SITE on 127.0.0.1 (a free port) and takes the page's reports: a POST to report/NAME is
written to OUT/NAME. Starts Chromium on index.html?QUERY with a fresh profile and waits until
OUT/WAIT_FOR exists (or OUT/ended, which the page always sends last), then ends Chromium. Its
stderr, with the page's console lines, goes to OUT/chromium.log. Exit status: 0 when WAIT_FOR
came, 1 when not in time or the page ended without it, 77 when there is no Chromium. Chromium
ending by itself before the page reported anything is said (its log's last lines) and tried
once more.
SHOW_CHROMIUM_FLAGS adds options to Chromium's command line. SHOW_CHROMIUM_WINDOW=1 runs it
with a window instead of headless: full screen on the X display in DISPLAY (the sync meter
watches that screen).
"""
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


def chromium_path():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def serve(site, out):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=site, **kwargs)

        def do_POST(self):
            name = os.path.basename(self.path)
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path.startswith("/report/") and name:
                with open(os.path.join(out, name + ".part"), "wb") as f:
                    f.write(body)
                os.replace(os.path.join(out, name + ".part"), os.path.join(out, name))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def chromium_command(browser, profile, url):
    if os.environ.get("SHOW_CHROMIUM_WINDOW") == "1":
        shown = ["--kiosk", "--window-position=0,0", "--noerrdialogs", "--disable-infobars"]
    else:
        shown = ["--headless=new"]
    return [browser] + shown + [
        "--no-sandbox", "--enable-unsafe-swiftshader",
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-extensions",
        "--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr", "--v=0",
        "--user-data-dir=" + profile, "--window-size=800,600",
    ] + os.environ.get("SHOW_CHROMIUM_FLAGS", "").split() + [url]


def run_browser(browser, url, out, wait_for, timeout):
    """Runs Chromium on `url` until OUT/WAIT_FOR comes: 0; 1 when it does not (in time, or the
    page ended without it); "browser ended" when Chromium ended by itself before any report."""
    profile = tempfile.mkdtemp(prefix="show-chromium-")
    log = open(os.path.join(out, "chromium.log"), "wb")
    process = subprocess.Popen(chromium_command(browser, profile, url), stdout=log,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    started = time.monotonic()
    wanted = os.path.join(out, wait_for)
    ended = os.path.join(out, "ended")
    result = 1
    try:
        while time.monotonic() - started < timeout:
            if os.path.exists(wanted):
                result = 0
                break
            if os.path.exists(ended):
                break
            if process.poll() is not None:
                reports = [name for name in os.listdir(out) if name != "chromium.log"]
                if not reports:
                    result = "browser ended"
                break
            time.sleep(0.1)
    finally:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
    return result


def main():
    if len(sys.argv) < 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    site, out, query, wait_for = sys.argv[1:5]
    timeout = float(sys.argv[5]) if len(sys.argv) > 5 else 60.0
    browser = chromium_path()
    if browser is None:
        print("browser_run: no chromium installed", file=sys.stderr)
        return 77
    os.makedirs(out, exist_ok=True)
    server = serve(os.path.abspath(site), out)
    url = "http://127.0.0.1:%d/index.html?%s" % (server.server_address[1], query)
    try:
        result = run_browser(browser, url, out, wait_for, timeout)
        if result == "browser ended":
            # Chromium ended by itself before the page reported anything, which no fault of the
            # page does (a page that fails reports it, or says nothing and leaves the browser
            # running): once under a busy loop on each core. Said, and tried once more.
            print("browser_run: Chromium ended by itself before the page reported anything; "
                  "its log's last lines:", file=sys.stderr)
            with open(os.path.join(out, "chromium.log"), "rb") as f:
                for line in f.read().decode("utf-8", "replace").splitlines()[-15:]:
                    print("  " + line, file=sys.stderr)
            print("browser_run: starting it once more", file=sys.stderr)
            result = run_browser(browser, url, out, wait_for, timeout)
    finally:
        server.shutdown()
    if result != 0:
        print("browser_run: no %s from %s (%s)" % (wait_for, url, "the browser ended by itself"
              if result == "browser ended" else "not within %.0f s" % timeout), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
