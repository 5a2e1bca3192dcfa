#!/usr/bin/env python3
"""Plays the browser build's page in headless Chromium as a phone or tablet shows it.

    touch_run.py SITE OUT WIDTHxHEIGHT [RATIO [sharp]]

Chromium is driven over its DevTools protocol (--remote-debugging-pipe): a mobile screen of
WIDTHxHEIGHT CSS pixels (RATIO device pixels each, 2 unless given) with touch emulated. Once the
page is loaded (its "ready" report) the start screen is measured; with "sharp" its sharp switch
is tapped and the page waited for until it is ready again; then a tap starts the show, a second tap comes once it draws, then a
tap with two fingers, and a press held on the screen ends it. Writes OUT/result.json:
  fits        the page is no wider than the screen and no element of the start screen sticks out
  prompt, hints   the start screen's words
  framesAfterSecondTap   frames drawn after the second tap (before the press)
  runningAfterSecondTap  the show still ran then
  pictures    the pictures offered for download after the two-finger tap
  ended       the press ended the show (the page's "ended" report came)
  picture     the page's report of its picture (canvas size, its box on the page, sharp)
  pictureInside   the canvas's box lies within the screen
  sharpStored     with "sharp": the switch was on in local storage after the tap
  errors      the console's errors and uncaught exceptions
Exit status 0 when it could run it all (the caller judges the result), 1 when not, 77 with no
Chromium.
"""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
import shutil
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_run  # noqa: E402


class DevTools:
    def __init__(self, process, to_browser, from_browser):
        self.process = process
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.next_id = 0
        self.events = []
        self.buffer = b""

    def _read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        return result.get("result", {}).get("value")


@contextlib.contextmanager
def devtools_browser(browser, site, out):
    """Serves SITE and runs Chromium under its DevTools protocol over a pipe, its log in OUT;
    yields (DevTools, the page's address). Ends the browser, the server and the profile after."""
    server = browser_run.serve(os.path.abspath(site), out)
    profile = tempfile.mkdtemp(prefix="show-chromium-")
    command = browser_run.chromium_command(browser, profile, "about:blank")
    command.insert(1, "--remote-debugging-pipe")
    # Chromium reads the protocol on its fd 3 and writes on its fd 4.
    command_read, to_browser = os.pipe()
    from_browser, command_write = os.pipe()

    def pipes():
        os.dup2(command_read, 3)
        os.dup2(command_write, 4)

    log = open(os.path.join(out, "chromium.log"), "wb")
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               pass_fds=(3, 4), preexec_fn=pipes, start_new_session=True)
    os.close(command_read)
    os.close(command_write)
    try:
        yield (DevTools(process, to_browser, from_browser),
               "http://127.0.0.1:%d/index.html" % server.server_address[1])
    finally:
        try:
            os.killpg(process.pid, 15)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
        log.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


def wait_for(path, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


FIT = """(function () {
  const w = window.innerWidth, out = [];
  for (const e of document.querySelectorAll('#start, #start *')) {
    const r = e.getBoundingClientRect();
    if (r.width > 0 && (r.left < -0.5 || r.right > w + 0.5)) out.push(e.tagName + '#' + e.id + ' ' + r.left + '..' + r.right);
  }
  return JSON.stringify({width: w, scrollWidth: document.documentElement.scrollWidth, outside: out,
                         prompt: document.getElementById('prompt').textContent,
                         hints: document.getElementById('hints').textContent});
})()"""


def main():
    site, out, size = sys.argv[1], sys.argv[2], sys.argv[3]
    width, height = (int(v) for v in size.split("x"))
    ratio = float(sys.argv[4]) if len(sys.argv) > 4 else 2
    sharp = len(sys.argv) > 5 and sys.argv[5] == "sharp"
    browser = browser_run.chromium_path()
    if browser is None:
        return 77
    os.makedirs(out, exist_ok=True)
    result = {}
    with devtools_browser(browser, site, out) as (tools, base):
        url = base + "?report"
        target = tools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.call("Runtime.enable", session=session)
        tools.call("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": True}, session)
        tools.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5}, session)
        tools.call("Page.enable", session=session)
        tools.call("Page.navigate", {"url": url}, session)
        if not wait_for(os.path.join(out, "ready"), 60):
            print("touch_run: the page did not get ready", file=sys.stderr)
            return 1
        fit = json.loads(tools.evaluate(session, FIT))
        result.update(prompt=fit["prompt"], hints=fit["hints"], width=fit["width"],
                      fits=fit["scrollWidth"] <= fit["width"] and not fit["outside"], outside=fit["outside"])

        def touch(kind, points):
            tools.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points}, session)

        if sharp:
            box = json.loads(tools.evaluate(session, "JSON.stringify(document.getElementById('sharp').getBoundingClientRect())"))
            spot = [{"x": box["x"] + box["width"] / 2, "y": box["y"] + box["height"] / 2}]
            touch("touchStart", spot)
            touch("touchEnd", [])
            ready = "!document.getElementById('sharp').disabled && document.getElementById('sharp').checked"
            until = time.monotonic() + 60
            while time.monotonic() < until and not tools.evaluate(session, ready):
                time.sleep(0.1)
            result["sharpStored"] = tools.evaluate(session, "localStorage.getItem('zolda-qvx.sharp') === '1'")
        middle = [{"x": width / 2, "y": height / 2}]
        touch("touchStart", middle)
        touch("touchEnd", [])
        if not wait_for(os.path.join(out, "first"), 60):
            print("touch_run: no frame after the tap", file=sys.stderr)
            return 1
        touch("touchStart", middle)
        touch("touchEnd", [])
        before = tools.evaluate(session, "showReport.frames")
        until = time.monotonic() + 30
        frames = 0
        while time.monotonic() < until:
            frames = tools.evaluate(session, "showReport.frames") - before
            if frames >= 5:
                break
            time.sleep(0.1)
        result["framesAfterSecondTap"] = frames
        result["picture"] = tools.evaluate(session, "showReport.picture")
        result["pictureInside"] = tools.evaluate(session, """(function () {
          const r = document.querySelector('#stage canvas').getBoundingClientRect();
          return r.width > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 &&
            r.bottom <= innerHeight + 0.5; })()""")
        result["runningAfterSecondTap"] = tools.evaluate(session, "showReport.exitCode === null")
        touch("touchStart", [{"x": width / 3, "y": height / 2}, {"x": 2 * width / 3, "y": height / 2}])
        touch("touchEnd", [])
        until = time.monotonic() + 30
        while time.monotonic() < until and not tools.evaluate(session, "showReport.downloads.length"):
            time.sleep(0.1)
        result["pictures"] = tools.evaluate(session, "showReport.downloads.map(d => d.name)")
        touch("touchStart", middle)
        result["ended"] = wait_for(os.path.join(out, "ended"), 20)
        touch("touchEnd", [])
        errors = []
        for event in tools.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                errors.append(params.get("exceptionDetails", {}).get("text", "exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                errors.append(" ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", [])))
        if os.path.exists(os.path.join(out, "ended")):
            errors += json.load(open(os.path.join(out, "ended"))).get("errors", [])
        result["errors"] = errors
    with open(os.path.join(out, "result.json"), "w") as f:
        json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
