#!/usr/bin/env python3
"""Plays the browser build's page in headless Chromium and works the viewer's controls.

    controls_run.py SITE OUT SCRIPT [WIDTHxHEIGHT]

Chromium is driven over its DevTools protocol (--remote-debugging-pipe, as touch_run.py does)
and the page's show is read through showPage (web/index.html): its controls' state, the moment
and order it shows. Every wait is for a condition (the audio context's clock to move so far, the
show to arrive somewhere), never a fixed sleep. SCRIPT is one of
  keys     a table of keys against what the show does (pause holding both clocks and the sound,
           resume, the seeks, mute, volume, offset); the first picture after each seek is kept
  bar      the player bar on a screen of WIDTHxHEIGHT (a phone when narrower than 600, touch
           emulated): it comes with a movement or a touch and goes 2 s after, fits the screen,
           its controls are named and at least 44 px; a click or tap on its timeline seeks;
           on a desktop screen F11 goes full screen and back without ending the show
  loop     loop, started 2 s before the end: the show plays on from its start, its sound the
           song's from the start (OUT/tap.f32, the worklet's sound once the second pass began)
  offset   ] and [ keep the offset in the page's local storage for the next visit; offset=
           overrides it; bad values of the viewer's parameters are reported on the page
Writes OUT/result.json: {"rows": [{"name", "ok", "saw"}], "pictures": [{"file", "seconds"}],
...}; the first picture after each seek is OUT/seekN.rgba (the page's seekpictures), to be
compared with `capture --still` of "seconds". Exit status 0 when it could run the script (the
caller judges the rows), 1 when not, 77 with no Chromium.
"""
import json
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_run  # noqa: E402
from touch_run import DevTools, devtools_browser  # noqa: E402

TIMEOUT = 60.0
FPS = 60


class Page:
    def __init__(self, tools, session, out, base):
        self.tools, self.session, self.out, self.base = tools, session, out, base
        self.rows = []
        self.pictures = []
        self.seeks = 0

    def js(self, expression):
        return self.tools.evaluate(self.session, expression)

    def state(self, what):
        value = self.js("(function(){var m=showPage.running(); return m ? m._showWebState(%d) : null;})()" % what)
        return value

    def audio_time(self):
        return self.js("(function(){var m=showPage.running(); var a=m&&m.showAudio;"
                       " return a&&a.context ? a.context.currentTime : null;})()")

    def open(self, query, wait_for="first"):
        for name in os.listdir(self.out):
            if name in ("first", "ready", "ended"):
                os.remove(os.path.join(self.out, name))
        self.tools.call("Page.navigate", {"url": self.base + "?" + query}, self.session)
        path = os.path.join(self.out, wait_for)
        until = time.monotonic() + TIMEOUT
        while time.monotonic() < until:
            if os.path.exists(path):
                return True
            time.sleep(0.05)
        return False

    def until(self, condition, seconds=TIMEOUT):
        """Waits for condition() to hold; its last value."""
        end = time.monotonic() + seconds
        value = condition()
        while not value and time.monotonic() < end:
            time.sleep(0.05)
            value = condition()
        return value

    def audio_moved(self, seconds):
        """Waits until the audio context's clock has moved `seconds` from now."""
        start = self.audio_time()
        return self.until(lambda: (self.audio_time() or 0) - start >= seconds)

    def key(self, key, code, vk=None):
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": key, "code": code,
                      "windowsVirtualKeyCode": vk or 0}
            if len(key) == 1 and kind == "keyDown":
                params["text"] = key
            self.tools.call("Input.dispatchKeyEvent", params, self.session)

    def arrived(self, before, order=None):
        """Waits for a seek after the `before`th to have arrived (its first frame drawn, the
        frames no longer fast-forwarding), at `order` when given."""
        return self.until(lambda: (self.state(14) or 0) > before and self.state(11) == 0 and
                          (order is None or self.state(12) == order))

    def picture(self, seconds, late_frames=0):
        """The last seek's picture is of `seconds` (the frame on screen then), or with
        `late_frames` of one of that many frames after it."""
        name = "seek%d.rgba" % self.state(14)
        got = self.until(lambda: os.path.exists(os.path.join(self.out, name)))
        self.pictures.append({"file": name, "seconds": "%.9f" % seconds, "late": late_frames, "got": bool(got)})

    def row(self, name, ok, saw):
        self.rows.append({"name": name, "ok": bool(ok), "saw": saw})

    def peak(self):
        """The loudest sample of the last 2048 the output played."""
        return self.js("(function(){var m=showPage.running(); var a=m&&m.showAnalyser; if(!a) return null;"
                       " var d=new Float32Array(a.fftSize); a.getFloatTimeDomainData(d);"
                       " var p=0; for (var v of d) p=Math.max(p,Math.abs(v)); return p;})()")


def order_frame_seconds(seconds):
    """An order's start as the frame a seek arrives on (its first frame), in seconds."""
    return math.ceil(seconds * FPS - 1e-6) / FPS


KEYS = {
    "Space": (" ", "Space", 32), "Right": ("ArrowRight", "ArrowRight", 39),
    "Left": ("ArrowLeft", "ArrowLeft", 37), "PageDown": ("PageDown", "PageDown", 34),
    "PageUp": ("PageUp", "PageUp", 33), "Home": ("Home", "Home", 36), "M": ("m", "KeyM", 77),
    "+": ("+", "Equal", 187), "-": ("-", "Minus", 189), "[": ("[", "BracketLeft", 219),
    "]": ("]", "BracketRight", 221),
}


def press(page, name):
    key, code, vk = KEYS[name]
    page.key(key, code, vk)


def order_seconds(page, order):
    return page.state(20 + order)


def script_keys(page):
    if not page.open("autostart&report&seekpictures&start=20"):
        return False
    page.until(lambda: (page.state(4) or 0) > 20.5)
    page.until(lambda: (page.peak() or 0) > 0.01, 10)

    # Space: the picture, the scene's clock and the sound stand still.
    press(page, "Space")
    paused = page.until(lambda: page.state(0) == 1, 5)
    # Once the note has faded nothing is drawn: the picture stands as it is.
    page.until(lambda: page.state(13) == 0, 10)
    moment, frames = page.state(4), page.js("showReport.frames")
    page.audio_moved(1.0)
    still = page.state(4) == moment and page.js("showReport.frames") == frames
    quiet = page.peak()
    page.row("Space pauses: the moment stands, no frame is drawn, the sound is silent for 1 s of the audio clock",
             paused and still and quiet is not None and quiet < 1e-4,
             "paused=%s moment %s -> %s, frames %s -> %s, peak %s" % (
                 paused, moment, page.state(4), frames, page.js("showReport.frames"), quiet))
    press(page, "Space")
    resumed = page.until(lambda: page.state(0) == 0 and (page.state(4) or 0) > moment, 10)
    loud = page.until(lambda: (page.peak() or 0) > 0.01, 10)
    page.row("Space again resumes: the moment goes on from where it stood, with sound", resumed and loud,
             "moment %s -> %s, peak %s" % (moment, page.state(4), page.peak()))

    # The seeks: each lands on the first frame of the order it names.
    def seek_row(name, keys, want_order):
        before = page.state(14)
        for k in keys:
            press(page, k)
        arrived = page.arrived(before, want_order)
        order = page.state(12)
        seconds = order_seconds(page, want_order)
        if seconds is None:
            page.row("%s: the show still plays" % name, False, "exit code %s" % page.js("showReport.exitCode"))
            return
        page.picture(order_frame_seconds(seconds))
        page.row("%s seeks to order %d" % (name, want_order), arrived and order == want_order,
                 "order %s, at %.3f s" % (order, page.state(4)))

    start_order = page.state(12)
    seek_row("Right", ["Right"], start_order + 1)
    seek_row("Right then Left at once (counted from the last seek)", ["Right", "Left"], start_order + 1)
    scene_orders = [0, 4, 6, 7, 8]
    seek_row("Page Down (the next scene)", ["PageDown"], min(o for o in scene_orders if o > start_order + 1))
    landed = page.state(12)
    # Over 1.5 s after the last seek, so not counted from it: the start of this scene.
    page.audio_moved(1.6)
    seek_row("Page Up (the start of this scene)", ["PageUp"], landed)
    seek_row("Page Down then Page Up at once (the scene before the one gone to)", ["PageDown", "PageUp"],
             landed)
    seek_row("Page Down three times and Right, at once", ["PageDown", "PageDown", "PageDown", "Right"], 9)
    seek_row("Home", ["Home"], 0)

    # M, + and -, ] and [.
    page.until(lambda: (page.peak() or 0) > 0.01, 10)
    press(page, "M")
    muted = page.until(lambda: page.state(2) == 1, 5)
    page.audio_moved(0.3)
    quiet = page.peak()
    press(page, "M")
    loud = page.until(lambda: page.state(2) == 0 and (page.peak() or 0) > 0.01, 10)
    page.row("M mutes the sound and M again brings it back", muted and quiet < 1e-4 and loud,
             "muted peak %s, then %s" % (quiet, page.peak()))
    press(page, "+")
    up = page.until(lambda: page.state(1) == 110, 5)
    press(page, "-")
    press(page, "-")
    down = page.until(lambda: page.state(1) == 90, 5)
    page.row("+ and - step the volume by 10 %", up and down, "volume %s" % page.state(1))
    press(page, "]")
    later = page.until(lambda: page.state(3) == 5, 5)
    press(page, "[")
    press(page, "[")
    earlier = page.until(lambda: page.state(3) == -5, 5)
    page.row("] and [ step the offset by 5 ms", later and earlier, "offset %s" % page.state(3))

    # A seek past the last order ends the show as its end does.
    for k in ["PageDown"] * 5:
        press(page, k)
    ended = page.until(lambda: os.path.exists(os.path.join(page.out, "ended")), 30)
    page.row("Page Down past the last scene ends the show", ended and page.js("showReport.exitCode") == 0,
             "ended %s, exit code %s" % (ended, page.js("showReport.exitCode")))
    return True


def script_bar(page, width, height):
    phone = width < 600
    if not page.open("autostart&report&seekpictures&start=5"):
        return False
    page.until(lambda: (page.state(4) or 0) > 5)
    shown = lambda: page.js("showPage.bar.shown()")  # noqa: E731
    gone_at_start = not shown()
    if phone:
        page.tools.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": width / 2, "y": height / 3}]}, page.session)
        page.tools.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []}, page.session)
    else:
        page.tools.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": width / 2, "y": height / 3}, page.session)
    came = page.until(shown, 5)
    went = page.until(lambda: not shown(), 10)
    page.row("the bar comes with a %s and goes after 2 s" % ("touch" if phone else "mouse move"),
             gone_at_start and came and went, "at start shown=%s, came=%s, went=%s" % (not gone_at_start, came, went))
    if phone:
        page.tools.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": width / 2, "y": height / 3}]}, page.session)
        page.tools.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []}, page.session)
    else:
        page.tools.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": width / 2 + 5, "y": height / 3}, page.session)
    page.until(shown, 5)
    layout = json.loads(page.js("""(function () {
      const out = [], small = [], unnamed = [];
      for (const e of document.querySelectorAll('#bar button, #bar input, #barTimeline')) {
        const r = e.getBoundingClientRect();
        if (r.left < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) out.push(e.id);
        if (r.width < 44 || r.height < 44) small.push(e.id + ' ' + r.width + 'x' + r.height);
        if (!e.getAttribute('aria-label')) unnamed.push(e.id);
      }
      const t = document.getElementById('barTimeline').getBoundingClientRect();
      return JSON.stringify({outside: out, small: small, unnamed: unnamed, marks: document.querySelectorAll('.barMark').length,
                             timeline: [t.left, t.top, t.width, t.height], length: showPage.running()._showWebState(5)});
    })()"""))
    page.row("the bar fits the screen, its controls named and at least 44 px, five scenes marked",
             not layout["outside"] and not layout["small"] and not layout["unnamed"] and layout["marks"] == 5,
             layout)
    # A click or tap on the timeline seeks to that moment.
    left, top, w, h = layout["timeline"]
    before = page.state(14)
    fraction = 0.45
    x, y = left + fraction * w, top + h / 2
    if phone:
        page.tools.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]}, page.session)
        page.tools.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []}, page.session)
    else:
        for kind in ("mousePressed", "mouseReleased"):
            page.tools.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1}, page.session)
    asked = page.js("showReport.barSeeks || 0") == 1
    arrived = page.arrived(before)
    # Where the page asked for: the same fraction of the timeline as the browser measured it.
    seconds = (x - left) / w * layout["length"]
    # A moment inside a row has no row to hold its first frame for: it is the frame of the music
    # clock's moment when drawn, which a busy machine may make a frame or two later.
    page.picture(seconds, late_frames=3)
    page.row("a %s on the timeline seeks there" % ("tap" if phone else "click"), asked and arrived and
             abs(page.state(4) - seconds) < 1.0, "asked %.2f s, shows %.2f s" % (seconds, page.state(4)))
    # Keyboard: Tab reaches the play button, Space on it pauses (once), its name follows.
    page.js("document.getElementById('barPlay').focus()")
    page.key(" ", "Space", 32)
    paused = page.until(lambda: page.state(0) == 1, 5)
    page.until(lambda: page.js("document.getElementById('barPlay').getAttribute('aria-label')") == "Play", 5)
    label = page.js("document.getElementById('barPlay').getAttribute('aria-label')")
    page.row("Space on the focused play button pauses once, and the button says Play", paused and label == "Play",
             "paused %s, label %s" % (page.state(0), label))
    if not phone:
        # F11: the page's full screen, and back to the page without ending the show.
        page.js("document.body.focus()")
        page.key("F11", "F11", 122)
        full = page.until(lambda: page.js("!!document.fullscreenElement"), 5)
        page.key("F11", "F11", 122)
        back = page.until(lambda: page.js("!document.fullscreenElement"), 5)
        page.key(" ", "Space", 32)
        playing = page.until(lambda: page.state(0) == 0, 5)
        page.row("F11 goes full screen and back, and the show plays on", full and back and playing and
                 page.js("showReport.exitCode") is None,
                 "full %s, back %s, exit code %s" % (full, back, page.js("showReport.exitCode")))
    return True


def script_loop(page, site_out):
    if not page.open("autostart&report&loop&start=0"):
        return False
    length = page.until(lambda: (page.state(5) or 0) > 0 and page.state(5))
    # Started again near the end: the show is to pass its end and go on from its start.
    page.js("(function(){var m=showPage.running(); m._showWebSeek(%f);})()" % (length - 2.0))
    page.arrived(0)
    near_end = page.state(4)
    # The worklet's sound from the first sound of the next play on: the second pass's.
    page.js("""(function(){var a=showPage.running().showAudio; a.onTapped=function(s){
      fetch('report/tap.f32',{method:'POST',body:s});};
      a.node.port.postMessage({t:'tap', nextPlay: true, frames: Math.round(3*a.context.sampleRate)});})()""")
    page.until(lambda: (page.state(4) or 99) < 5 and page.state(12) == 0 and page.state(11) == 0, 30)
    tapped = page.until(lambda: os.path.exists(os.path.join(page.out, "tap.f32")), 30)
    rate = page.js("showPage.running().showAudio.context.sampleRate")
    again = page.js("showReport.exitCode") is None and (page.state(4) or 0) > 0
    page.row("loop: past the end the show plays on from its start", tapped and again,
             "near the end at %s s of %s, then %s s, exit %s" % (near_end, length, page.state(4),
                                                                  page.js("showReport.exitCode")))
    return {"rate": rate}


def script_offset(page):
    if not page.open("autostart&report"):
        return False
    press(page, "]")
    press(page, "]")
    set_ = page.until(lambda: page.state(3) == 10, 5)
    stored = page.js("localStorage.getItem('zolda-qvx.av-offset.default')")
    page.row("] twice: offset +10 ms, kept in local storage", set_ and stored == "10", "offset %s, stored %r" % (page.state(3), stored))
    page.open("autostart&report")
    page.until(lambda: page.state(3) is not None, 10)
    page.row("the next visit starts with the offset kept", page.state(3) == 10, "offset %s" % page.state(3))
    page.open("autostart&report&offset=-20")
    page.until(lambda: page.state(3) is not None, 10)
    stored = page.js("localStorage.getItem('zolda-qvx.av-offset.default')")
    page.row("offset= overrides the offset kept (and leaves it kept)", page.state(3) == -20 and stored == "10",
             "offset %s, stored %r" % (page.state(3), stored))
    page.js("localStorage.setItem('zolda-qvx.av-offset.default', 'soon')")
    page.open("autostart&report")
    page.until(lambda: page.state(3) is not None, 10)
    lines = page.js("showReport.lines.join('\\n')")
    page.row("a damaged offset kept is said so and not used", page.state(3) == 0 and "is damaged" in lines,
             "offset %s; %s" % (page.state(3), [l for l in lines.split("\n") if "offset" in l]))
    # Bad values: the show's own words for its options, on the page, and the show does not play.
    for query, words in (("offset=1001", "--av-offset wants milliseconds from -1000 to 1000, not '1001'"),
                         ("offset=abc", "--av-offset wants milliseconds from -1000 to 1000, not 'abc'"),
                         ("volume=201", "--volume wants a percentage from 0 to 200, not '201'"),
                         ("volume=", "--volume wants a percentage from 0 to 200, not ''")):
        page.open("autostart&report&" + query, "ended")
        shown = page.js("document.getElementById('messages').textContent")
        code = page.js("showReport.exitCode")
        page.row("%s: reported on the page" % query, words in (shown or "") and code == 2,
                 "exit %s, page says %r" % (code, shown))
    return True


def main():
    site, out, script = sys.argv[1], sys.argv[2], sys.argv[3]
    width, height = (int(v) for v in (sys.argv[4] if len(sys.argv) > 4 else "800x600").split("x"))
    browser = browser_run.chromium_path()
    if browser is None:
        return 77
    os.makedirs(out, exist_ok=True)
    result = {}
    ran = False
    with devtools_browser(browser, site, out) as (tools, base):
        target = tools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.call("Runtime.enable", session=session)
        phone = width < 600
        tools.call("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": 2 if phone else 1, "mobile": phone}, session)
        if phone:
            tools.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5}, session)
        tools.call("Page.enable", session=session)
        page = Page(tools, session, out, base)
        if script == "keys":
            ran = script_keys(page)
        elif script == "bar":
            ran = script_bar(page, width, height)
        elif script == "loop":
            ran = script_loop(page, out)
            if ran:
                result.update(ran)
        elif script == "offset":
            ran = script_offset(page)
        else:
            print("controls_run: no script %s" % script, file=sys.stderr)
            return 2
        result["rows"] = page.rows
        result["pictures"] = page.pictures
        errors = []
        for event in tools.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                errors.append(params.get("exceptionDetails", {}).get("text", "exception"))
        result["errors"] = errors
    with open(os.path.join(out, "result.json"), "w") as f:
        json.dump(result, f, indent=1)
    if not ran:
        print("controls_run: the page did not play (%s)" % script, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
