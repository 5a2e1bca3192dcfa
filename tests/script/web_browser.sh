#!/usr/bin/env bash
# The browser build (scripts/web.sh) in headless Chromium, one row per call:
#   web_browser.sh ROW SITE BUILD_DIR
# SITE is build-web/show-web; BUILD_DIR the Linux build (capture and the data, for the
# references). Rows:
#   page      the page loads the show behind its start screen, and draws nothing and plays no
#             sound until the click (a second later); then it starts the show with no error on
#             the page or in its console, frames are drawn, F2 downloads screen01.png (a PNG),
#             and Escape ends the show (well before its end) with exit code 0; "play
#             again" then does it all once more, with a fresh instance loaded behind the end
#             screen
#   stills    still=SECONDS of one moment of each scene is close to `capture --still` of it
#             (tests/web/compare_still.py: mean difference of 8x8-block colours)
#   audio     a few seconds of play from 20 s, the page's thread held busy for 300 ms one second
#             in: the page's Web Audio output runs, its clock moves 4 s from the first frame
#             (Escape then), the sound is not silent, and what the audio worklet played
#             (tap=3) is the song from 20 s on, at the same place in the song before the stall
#             and after it (tests/web/compare_sound.py), with no gap and no chunk missed
#   no_worklet  a browser without an AudioWorklet (a page over plain HTTP from another host):
#             the worker's chunks scheduled as buffers from the page's thread; from 20 s, the
#             page's thread held 300 ms one second in: the sound runs, is not silent, and was
#             never short of chunks
#   folder    no ScriptProcessorNode anywhere in the folder (the sound is the worklet's); the
#             icons are there; every file has the same date, not time 0
#   damaged   a damaged korvi.ac: the page gives the same reasons as the native show (capture's
#             lines for the same data) and the show plays on without what was lost
#   no_webaudio  a browser without Web Audio: the native show's line for no sound device, and
#             the show plays on in silence
#   no_webgl  a browser without WebGL gets a sentence saying so, and nothing starts
#   sharp     at devicePixelRatio 2, sharp draws at the canvas's size in device pixels (its 4:3
#             area; with a budget no scene exceeds, every scene at that size, as the stats table
#             says), with WebGL's antialiasing unless the WebGL is drawn in software (as
#             headless Chromium's is), and F2 still saves the design's 640x480 PNG (close to
#             the canvas a frame later); without sharp the canvas stays 640x480 with no antialiasing;
#             still=65.5@1280x960 is close to `capture --still 65.5 --size 1280x960`; and on a
#             phone at ratio 3 (390x844) the start screen's sharp switch, tapped, is remembered
#             and the show plays sharp, its picture within the screen
#   touch     as a phone (390x844, and the narrowest, 320x640) and a tablet (1024x768) show it,
#             touch emulated (tests/web/touch_run.py): the start screen fits the width and
#             speaks of a tap, a tap starts the frames, a second tap does not stop them, two
#             fingers save a PNG, a press held ends the show, and no error in the console
#   keys      the viewer's keys (tests/web/controls_run.py keys), a table of keys against what the
#             show does: Space holds the moment, draws nothing and silences the sound for a
#             second of the audio clock, then goes on; Right, Left, Page Down and Up (alone and
#             pressed at once) and Home land on the order they name, the first picture there
#             the one `capture --still` draws for that moment; M, + and -, ] and [; a seek past
#             the last scene ends the show
#   bar       the player bar, on a desktop window (800x600, the mouse) and a phone (390x844,
#             touch): it comes and goes after 2 s, fits, its controls named and 44 px at
#             least, the five scenes marked; a click or tap on the timeline lands on that
#             moment as `capture --still` draws it; Space on its focused play button pauses once;
#             F11 goes full screen and back, the show playing on
#   loop      loop: past the end the show plays on from its start, and its sound is the song's
#             from its start (compare_sound.py against capture's render)
#   offset    the offset set with ] kept in the page's local storage for the next visit,
#             offset= over it, a damaged item said so; bad volume= and offset= values reported
#             on the page with the show's own words for its options
# Exit 77 (skipped) when the browser build or Chromium is absent.
set -euo pipefail
row=$1
site=$2
build=$3
here=$(cd "$(dirname "$0")/.." && pwd)
run=$here/web/browser_run.py
compare=$here/web/compare_still.py

[ -f "$site/index.html" ] || { echo "no $site (scripts/web.sh builds it); skipped"; exit 77; }
command -v chromium >/dev/null || { echo "no chromium; skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($row): $*"; [ -f "$out/chromium.log" ] && grep CONSOLE "$out/chromium.log" | tail -n 20; exit 1; }

# field FILE EXPRESSION: a value from a report of the page (JSON), by a Python expression on `r`.
field() { python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print($2)" "$1"; }

# The page's console lines that are errors: uncaught exceptions, failed loads, console.error.
console_errors() {
  grep -E 'CONSOLE' "$1" | grep -E 'Uncaught|Failed to load|Error|error' |
    grep -v 'GL Driver Message' || true
}

case $row in
page)
  out=$work/page
  python3 "$run" "$site" "$out" "autostart=1000&again=1&report&f2=500&escape=1500" ended 60 ||
    fail "the page did not end after Escape in each of two plays"
  [ "$(field "$out/ended" 'len(r["errors"])')" = 0 ] || fail "errors on the page: $(field "$out/ended" 'r["errors"]')"
  errors=$(console_errors "$out/chromium.log")
  [ -z "$errors" ] || fail "console errors: $errors"
  [ "$(field "$out/ended" 'r["framesBeforeClick"]')" = 0 ] ||
    fail "$(field "$out/ended" 'r["framesBeforeClick"]') frames drawn before the click"
  [ "$(field "$out/ended" 'r["audio"]["peakBeforeClick"] == 0')" = True ] ||
    fail "sound before the click (peak $(field "$out/ended" 'r["audio"]["peakBeforeClick"]'))"
  [ "$(field "$out/ended" 'len(r["plays"])')" = 2 ] || fail "plays: $(field "$out/ended" 'r["plays"]')"
  [ "$(field "$out/ended" 'all(p["exitCode"] == 0 and p["frames"] >= 3 for p in r["plays"])')" = True ] ||
    fail "a play ended badly or drew under 3 frames: $(field "$out/ended" 'r["plays"]')"
  [ "$(field "$out/ended" 'len(r["downloads"]) == 2 and all(d["name"] == "screen01.png" and d["png"] and d["bytes"] > 1000 for d in r["downloads"])')" = True ] ||
    fail "F2 in each play gave the downloads $(field "$out/ended" 'r["downloads"]')"
  [ "$(field "$out/ended" 'r["startScreen"] == {"prompt": "click or press a key", "loadingShown": False}')" = True ] ||
    fail "the start screen, loaded: $(field "$out/ended" 'r["startScreen"]')"
  lines=$(field "$out/ended" '"\n".join(r["lines"])')
  if grep -q 'could not\|cannot' <<<"$lines"; then fail "the show reported: $lines"; fi
  echo "page: two plays of $(field "$out/ended" '" and ".join(str(p["frames"]) for p in r["plays"])') frames, each ended by Escape, first frames $(field "$out/ended" '" and ".join(str(round(p["firstFrameMs"])) for p in r["plays"])') ms after the click; nothing drawn or heard before it"
  ;;
stills)
  # One moment in each of the five scenes. The page draws the frame of that moment as capture
  # does, on the fast-forward clock and positions, so the pictures differ only by how the two
  # GLs rasterise (0.1 to 0.9 here). In scenes 2 to 5, lines left out give 2.6 to 3.0 where the
  # scene has lines, blending off 27 to 62, a projection 10 % too tall 10 to 21.
  for moment in 8 25 45 58 65.5 80; do
    limit=${SHOW_WEB_STILL_LIMIT:-1.5}
    out=$work/still-$moment
    python3 "$run" "$site" "$out" "autostart&report&still=$moment" still.rgba 90 || fail "no still at $moment s"
    "$build/capture" --still "$moment" --data "$build/data" --quiet -o "$work/capture-$moment.png" >/dev/null ||
      fail "capture --still $moment failed"
    difference=$(python3 "$compare" "$out/still.rgba" "$work/capture-$moment.png")
    echo "still $moment s: block difference $difference (limit $limit)"
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$difference" "$limit" ||
      fail "the picture at $moment s is $difference from capture's (limit $limit)"
  done
  ;;
audio)
  # Escape comes once the audio output's clock has moved 3 s since the first frame (waited for:
  # under load the browser's audio may start late or run slow).
  out=$work/audio
  python3 "$run" "$site" "$out" "autostart&report&start=20&escapeaudio=4&tap=3&stall=300&stallat=1000" ended 90 ||
    fail "the page did not end: its audio clock did not move 4 s in 90 s"
  state=$(field "$out/ended" 'r["audio"]["state"]')
  rate=$(field "$out/ended" 'r["audio"]["rate"]')
  seconds=$(field "$out/ended" 'r["audio"]["played"]')
  peak=$(field "$out/ended" 'r["audio"]["peak"]')
  underrun=$(field "$out/ended" 'r["audio"].get("underrunMs", -1)')
  echo "audio: $state at $rate Hz, $seconds s played, peak $peak, $underrun ms without chunks, page held $(field "$out/ended" 'r.get("stalledMs", 0)') ms"
  [ "$state" = running ] || fail "the audio output is $state"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 4.0 else 1)" "$seconds" || fail "the page ended after only $seconds s of sound"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 0.02 else 1)" "$peak" || fail "the sound is silent (peak $peak)"
  [ "$(field "$out/ended" 'r.get("stalledMs", 0)')" = 300 ] || fail "the page's thread was not held"
  [ "$underrun" = 0 ] || fail "the worklet ran out of chunks for $underrun ms"
  [ -f "$out/tap.f32" ] || fail "no recording of the worklet's sound"
  # The song's left channel from 19 s as capture renders it, at the page's rate.
  "$build/capture" --data "$build/data" --fps 1 --from 19 --until 25 --quiet -o "$work/song.mkv" >/dev/null ||
    fail "capture could not render the song"
  ffmpeg -v error -i "$work/song.mkv" -map 0:a -af "pan=mono|c0=c0" -ar "$rate" -f f32le "$work/song.f32"
  match=$(python3 "$here/web/compare_sound.py" "$out/tap.f32" "$work/song.f32" "$rate" 19)
  echo "audio: the worklet's sound against the song from 19 s: $match"
  value() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p" <<<"$match"; }
  # First sound at 20 s (the start asked for), within two 10 ms windows.
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - 1000) <= 20 else 1)" "$(value lag_ms)" ||
    fail "the sound is not the song's from 20 s: $match"
  [ "$(value lag_ms)" = "$(value later_lag_ms)" ] || fail "the sound moved in the song across the stall: $match"
  python3 -c "import sys; sys.exit(0 if min(map(float, sys.argv[1:])) >= 0.9 else 1)" "$(value correlation)" "$(value later_correlation)" ||
    fail "the sound does not match the song: $match"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 5 else 1)" "$(value longest_silence_ms)" ||
    fail "a gap in the sound: $match"
  ;;
no_worklet)
  out=$work/noworklet
  python3 "$run" "$site" "$out" "autostart&report&stats&noworklet&start=20&escapeaudio=4&stall=300&stallat=1000" ended 90 ||
    fail "the page did not end: its audio clock did not move 4 s in 90 s"
  lines=$(field "$out/ended" '"\n".join(r["lines"])')
  grep -q '^show: sound through scheduled buffers' <<<"$lines" || fail "not the scheduled buffers: $(grep 'sound through' <<<"$lines")"
  peak=$(field "$out/ended" 'r["audio"]["peak"]')
  underrun=$(field "$out/ended" 'r["audio"].get("underrunMs", -1)')
  echo "no AudioWorklet: $(field "$out/ended" 'r["audio"]["state"]'), $(field "$out/ended" 'r["audio"]["played"]') s played, peak $peak, $underrun ms without chunks, page held $(field "$out/ended" 'r.get("stalledMs", 0)') ms"
  [ "$(field "$out/ended" 'r["audio"]["state"]')" = running ] || fail "the audio output is not running"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 0.02 else 1)" "$peak" || fail "the sound is silent (peak $peak)"
  [ "$(field "$out/ended" 'r.get("stalledMs", 0)')" = 300 ] || fail "the page's thread was not held"
  [ "$underrun" = 0 ] || fail "the buffers ran out for $underrun ms"
  errors=$(console_errors "$out/chromium.log")
  [ -z "$errors" ] || fail "console errors: $errors"
  ;;
folder)
  if grep -rl createScriptProcessor "$site"; then fail "a ScriptProcessorNode in the folder"; fi
  for f in show-worklet.js show-music.js show-music.wasm; do [ -f "$site/$f" ] || fail "no $f in the folder"; done
  for f in favicon.ico icon-192.png; do [ -s "$site/$f" ] || fail "no $f in the folder"; done
  dates=$(find "$site" -exec stat -c %Y {} + | sort -u)
  [ "$(wc -l <<<"$dates")" = 1 ] && [ "$dates" -gt 0 ] || fail "the folder's files are dated $(tr '\n' ' ' <<<"$dates")"
  echo "folder: no ScriptProcessorNode; the worklet, its renderer and the icons are there; dated $(date -u -d "@$dates" '+%F %T')"
  ;;
damaged)
  out=$work/damaged
  mkdir -p "$work/site" "$work/data"
  cp -r "$site"/. "$work/site/"
  size=$(stat -c %s "$site/korvi.ac")
  head -c $((size / 2)) "$site/korvi.ac" >"$work/site/korvi.ac"
  cp -r "$work/site/korvi.ac" "$work/site/data3d" "$work/data/"
  python3 "$run" "$work/site" "$out" "autostart&report&escape=2500" ended 60 || fail "the page did not end"
  field "$out/ended" '"\n".join(l for l in r["lines"] if l.startswith("show: could not"))' | sort >"$work/page.txt"
  "$build/capture" --still 1 --data "$work/data" --quiet -o "$work/d.png" 2>&1 >/dev/null |
    grep '^show: could not' | sort >"$work/native.txt" || true
  [ -s "$work/native.txt" ] || fail "the native show reported nothing for the damaged archive"
  diff "$work/native.txt" "$work/page.txt" || fail "the page's reasons differ from the native show's"
  [ "$(field "$out/ended" 'r["frames"]')" -ge 3 ] || fail "the show did not play on"
  errors=$(console_errors "$out/chromium.log")
  [ -z "$errors" ] || fail "console errors: $errors"
  echo "damaged: $(wc -l <"$work/page.txt") reasons, as the native show gives them"
  ;;
no_webaudio)
  out=$work/nowebaudio
  # From 33 s, 4 s of play: the music's clock runs without sound, and scene 2 comes at order 4
  # (34.9 s), as the frame statistics show.
  python3 "$run" "$site" "$out" "autostart&report&noaudio&stats&start=33&escape=4000" ended 60 || fail "the page did not end"
  lines=$(field "$out/ended" '"\n".join(r["lines"])')
  grep -qx "show: no sound device; the music plays on in silence" <<<"$lines" ||
    fail "no word of the missing sound device: $lines"
  [ "$(field "$out/ended" 'r["exitCode"]')" = 0 ] || fail "exit code $(field "$out/ended" 'r["exitCode"]')"
  grep -q "^2 " <<<"$lines" || fail "the silent clock did not reach scene 2: $lines"
  [ "$(field "$out/ended" 'len(r.get("statsTable", {}).get("rows", [])) >= 2')" = True ] ||
    fail "no table of the statistics on the page"
  errors=$(console_errors "$out/chromium.log")
  [ -z "$errors" ] || fail "console errors: $errors"
  echo "no Web Audio: the native show's line, and $(field "$out/ended" 'r["frames"]') frames in silence into scene 2"
  ;;
no_webgl)
  out=$work/nowebgl
  SHOW_CHROMIUM_FLAGS="--disable-3d-apis" python3 "$run" "$site" "$out" "autostart&report" ended 30 ||
    fail "the page said nothing"
  message=$(field "$out/ended" 'r.get("message", "")')
  echo "no WebGL: $message"
  grep -q 'WebGL' <<<"$message" || fail "no sentence about WebGL"
  [ "$(field "$out/ended" 'r["frames"]')" = 0 ] || fail "frames drawn without WebGL"
  ;;
sharp)
  # fit W H: the largest 4:3 picture within W x H, both even (as the show fits it).
  fit() { python3 -c "import sys; w,h=map(int,sys.argv[1:]); ph=h&~1 if w*3>=h*4 else (w&~1)*3//4&~1; pw=ph*4//3&~1 if w*3>=h*4 else w&~1; print('%dx%d'%(pw,ph))" "$1" "$2"; }
  out=$work/sharp
  SHOW_CHROMIUM_FLAGS="--force-device-scale-factor=2" python3 "$run" "$site" "$out" \
    "autostart&report&stats&sharp&sharpbudget=10000&start=33&f2=800&escape=5000" ended 90 ||
    fail "the sharp page did not end after Escape"
  p=$out/ended
  [ "$(field "$p" 'len(r["errors"])')" = 0 ] || fail "errors on the page: $(field "$p" 'r["errors"]')"
  [ "$(field "$p" 'r["picture"]["ratio"]')" = 2 ] || fail "not at device pixel ratio 2: $(field "$p" 'r["picture"]')"
  want=$(fit "$(field "$p" 'r["picture"]["cssWidth"] * 2')" "$(field "$p" 'r["picture"]["cssHeight"] * 2')")
  got=$(field "$p" '"%dx%d" % (r["picture"]["width"], r["picture"]["height"])')
  [ "$got" = "$want" ] || fail "the picture is $got on a canvas of $(field "$p" 'r["picture"]') (wanted $want)"
  sizes=$(field "$p" '" ".join(row[-1] for row in r["statsTable"]["rows"]) if r["statsTable"]["header"][-1] == "size" else "none"')
  [ "$(field "$p" 'len(r["statsTable"]["rows"])')" -ge 2 ] && [ -z "$(tr ' ' '\n' <<<"$sizes" | grep -vx "$want")" ] ||
    fail "the stats table's sizes: $sizes (wanted $want in each of at least two scenes)"
  # F2's picture (the whole one read, averaged to 640x480) against the canvas a frame later, both
  # at 80x60: 9 to 13 here; read or averaged wrong, the picture is far from it.
  [ "$(field "$p" '[(d["name"], d["png"], 0 <= d["againstCanvas"] < 30) for d in r["downloads"]] == [("screen01.png", True, True)]')" = True ] ||
    fail "F2 gave $(field "$p" 'r["downloads"]')"
  [ "$(field "$p" 'r["picture"]["antialias"] != r["picture"]["softwareWebgl"]')" = True ] ||
    fail "antialiasing $(field "$p" 'r["picture"]["antialias"]') with a WebGL in software: $(field "$p" 'r["picture"]["softwareWebgl"]') ($(field "$p" 'r.get("webglRenderer")'))"
  echo "sharp: at ratio 2 the picture is $got ($(field "$p" 'r["picture"]["cssWidth"]')x$(field "$p" 'r["picture"]["cssHeight"]') CSS pixels), scenes at $sizes, antialiasing $(field "$p" 'r["picture"]["antialias"]') (WebGL in software: $(field "$p" 'r["picture"]["softwareWebgl"]')); F2 a 640x480 PNG"
  out=$work/unsharp
  SHOW_CHROMIUM_FLAGS="--force-device-scale-factor=2" python3 "$run" "$site" "$out" "autostart&report&sharp=0&escape=1500" ended 60 ||
    fail "the page without sharp did not end"
  [ "$(field "$out/ended" '(r["picture"]["width"], r["picture"]["height"], r["picture"]["antialias"])')" = "(640, 480, False)" ] ||
    fail "without sharp the picture is $(field "$out/ended" 'r["picture"]')"
  out=$work/sharp-still
  python3 "$run" "$site" "$out" "autostart&report&still=65.5@1280x960" still.rgba 90 || fail "no still at 1280x960"
  "$build/capture" --still 65.5 --size 1280x960 --data "$build/data" --quiet -o "$work/capture-1280.png" >/dev/null ||
    fail "capture --still --size failed"
  difference=$(python3 "$compare" --size 1280x960 "$out/still.rgba" "$work/capture-1280.png")
  limit=${SHOW_WEB_STILL_LIMIT:-1.5}
  echo "sharp still 65.5 s at 1280x960: block difference $difference (limit $limit)"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$difference" "$limit" ||
    fail "the sharp still is $difference from capture's (limit $limit)"
  out=$work/sharp-phone
  python3 "$here/web/touch_run.py" "$site" "$out" 390x844 3 sharp || fail "the phone could not play it sharp"
  r=$out/result.json
  [ "$(field "$r" 'r["fits"] and r.get("sharpStored")')" = True ] ||
    fail "phone: the start screen does not fit, or the switch was not remembered: $(field "$r" 'r')"
  [ "$(field "$r" 'r["picture"]["sharp"] == "sharp" and r["picture"]["ratio"] == 3 and r["pictureInside"] and r["picture"]["width"] >= 640')" = True ] ||
    fail "phone: the picture $(field "$r" 'r["picture"]'), inside the screen: $(field "$r" 'r["pictureInside"]')"
  [ "$(field "$r" 'r["framesAfterSecondTap"] >= 5 and r["ended"] and r["errors"] == []')" = True ] ||
    fail "phone: the sharp show did not play and end: $(field "$r" 'r')"
  echo "sharp phone 390x844 at ratio 3: the switch remembered, the picture $(field "$r" '"%dx%d" % (r["picture"]["width"], r["picture"]["height"])') within the screen"
  ;;
touch)
  for screen in 390x844 320x640 1024x768; do
    out=$work/touch-$screen
    python3 "$here/web/touch_run.py" "$site" "$out" "$screen" || fail "$screen: the page could not be played by touch"
    r=$out/result.json
    [ "$(field "$r" 'r["fits"]')" = True ] || fail "$screen: the start screen does not fit: $(field "$r" 'r["outside"]')"
    [ "$(field "$r" 'r["prompt"]')" = "tap to start" ] || fail "$screen: the prompt is '$(field "$r" 'r["prompt"]')'"
    field "$r" 'r["hints"]' | grep -q 'two fingers' || fail "$screen: no word of touch in '$(field "$r" 'r["hints"]')'"
    [ "$(field "$r" 'r["framesAfterSecondTap"] >= 5 and r["runningAfterSecondTap"]')" = True ] ||
      fail "$screen: the second tap stopped the show ($(field "$r" 'r["framesAfterSecondTap"]') frames after it)"
    [ "$(field "$r" 'r["pictures"]')" = "['screen01.png']" ] || fail "$screen: two fingers gave $(field "$r" 'r["pictures"]')"
    [ "$(field "$r" 'r["ended"]')" = True ] || fail "$screen: a press held did not end the show"
    [ "$(field "$r" 'r["errors"]')" = "[]" ] || fail "$screen: errors: $(field "$r" 'r["errors"]')"
    echo "touch $screen: fits, a tap starts it, a second tap goes on, two fingers save a PNG, a press held ends it"
  done
  ;;
keys | bar | loop | offset)
  # rows OUT: each row of controls_run.py's result, failing on any not ok; then its pictures
  # against capture's stills of the same moments.
  rows() {
    local r=$1/result.json
    field "$r" '"\n".join(("ok    " if x["ok"] else "FAIL  ") + x["name"] + ": " + str(x["saw"]) for x in r["rows"])'
    [ "$(field "$r" 'all(x["ok"] for x in r["rows"]) and len(r["rows"]) > 0')" = True ] || fail "a row failed (above)"
    [ "$(field "$r" 'r["errors"]')" = "[]" ] || fail "errors on the page: $(field "$r" 'r["errors"]')"
    local n=0 file seconds late difference best moment at limit=${SHOW_WEB_STILL_LIMIT:-1.5}
    while read -r file seconds late; do
      [ -n "$file" ] || continue
      n=$((n + 1))
      [ -f "$1/$file" ] || fail "no picture $file"
      # The still of that moment, or the closest of the next LATE frames' (60 a second).
      best="" at=$seconds
      for k in $(seq 0 "${late:-0}"); do
        moment=$(python3 -c "import sys; print('%.9f' % (float(sys.argv[1]) + int(sys.argv[2]) / 60))" "$seconds" "$k")
        "$build/capture" --still "$moment" --data "$build/data" --quiet -o "$work/still-$n.png" >/dev/null </dev/null ||
          fail "capture --still $moment failed"
        difference=$(python3 "$compare" "$1/$file" "$work/still-$n.png" </dev/null)
        if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$difference" "$best"; then
          best=$difference at=$moment
        fi
      done
      echo "picture after seek $n ($seconds s, up to ${late:-0} frames later): block difference $best from capture's at $at s (limit $limit)"
      python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$best" "$limit" ||
        fail "the picture after seek $n is $best from capture's at $at s"
    done < <(field "$r" '"\n".join(p["file"] + " " + p["seconds"] + " " + str(p.get("late", 0)) for p in r["pictures"])')
  }
  controls=$here/web/controls_run.py
  case $row in
  keys | offset)
    out=$work/$row
    python3 "$controls" "$site" "$out" "$row" || fail "the page could not be played"
    rows "$out"
    ;;
  bar)
    for screen in 800x600 390x844; do
      out=$work/bar-$screen
      python3 "$controls" "$site" "$out" bar "$screen" || fail "$screen: the page could not be played"
      echo "bar at $screen:"
      rows "$out"
    done
    ;;
  loop)
    out=$work/loop
    python3 "$controls" "$site" "$out" loop || fail "the page could not be played"
    rows "$out"
    rate=$(field "$out/result.json" 'r["rate"]')
    "$build/capture" --data "$build/data" --fps 1 --from 0 --until 5 --quiet -o "$work/song.mkv" >/dev/null ||
      fail "capture could not render the song"
    ffmpeg -v error -i "$work/song.mkv" -map 0:a -af "pan=mono|c0=c0" -ar "$rate" -f f32le "$work/song.f32"
    # Where the song's first sound is: the tap starts at the second pass's first sound.
    first=$(python3 -c "
import array, sys
a = array.array('f'); a.frombytes(open(sys.argv[1], 'rb').read())
print(next((i for i, v in enumerate(a) if v != 0.0), 0) * 1000.0 / float(sys.argv[2]))" "$work/song.f32" "$rate")
    match=$(python3 "$here/web/compare_sound.py" "$out/tap.f32" "$work/song.f32" "$rate" 0)
    echo "loop: the second pass's sound against the song from its start (first sound at $first ms): $match"
    value() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p" <<<"$match"; }
    python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= 20 else 1)" "$(value lag_ms)" "$first" ||
      fail "the second pass's sound is not the song from its start: $match"
    [ "$(value lag_ms)" = "$(value later_lag_ms)" ] || fail "the second pass's sound skips: $match"
    python3 -c "import sys; sys.exit(0 if min(map(float, sys.argv[1:])) >= 0.9 else 1)" "$(value correlation)" "$(value later_correlation)" ||
      fail "the second pass's sound does not match the song: $match"
    ;;
  esac
  ;;
*)
  echo "web_browser.sh: unknown row $row" >&2
  exit 2
  ;;
esac
