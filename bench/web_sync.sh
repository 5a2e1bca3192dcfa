#!/usr/bin/env bash
# The sync meter for the browser build: how far the picture is from the sound when the show
# plays in Chromium, end to end, at the real show's scene cuts.
#
#   bench/web_sync.sh [--runs N] [--hog] [--stall MS] [--controls] [--old DIR]
#
# As bench/sync_meter.sh --show does for the native show, with the browser in its place: a
# private PulseAudio server with a null sink (scripts/pulse_server.sh) and a private 640x480
# Xvfb; Chromium with a window, full screen on that screen (tests/web/browser_run.py with
# SHOW_CHROMIUM_WINDOW=1), plays the page of build-web/show-web (scripts/web.sh) with its
# sound into the sink (Chromium's own PulseAudio output, told the server by PULSE_SERVER) and
# the sync meter's mark at the centre of every frame (the page's syncmark: a square turning
# from black to white or back on the first frame of each scene after the first).
# build/sync_probe watches the screen (its centre read back every millisecond: what Chromium
# has put on the X server is what is seen) and the sink's monitor on one clock, finds the song
# in the recording against build/capture's render of it, and pairs each cut heard (orders 4, 6,
# 7 and 8, followed ahead of time by build/sync_scene --cuts) with the mark's change nearest to
# it. The chain's own bias is measured in every run by sync_probe's control (clicks played to
# the same sink, its own window flipped as each is played) and subtracted, as the native meter
# does. The anchor, in every run: the native show (build/show, SHOW_SYNC_TEST_MARK=1, through
# SDL's PulseAudio driver) full screen on the same screen and sink, watched the same way.
# Each run prints, per cut, the browser's picture beside the native show's (ms, the control's
# bias subtracted; positive: the new scene's first frame was seen after its order was heard),
# how far the sound around each cut had fallen behind the song's start (the time the sink ran
# dry before it), the latency and presentation delay the page's show allowed at the end (its
# statistics' lines), then a line for each show
#   browser: median_ms=M worst_ms=W cuts=N dropout_ms=D frame_ms=F driver=chromium
#   native: ... driver=pulseaudio
# dropout_ms: the most the sound had fallen behind by a cut; frame_ms: the mean frame period
# in scene 1 (show --stats). Then, from each show's frame log, a line per scene after the first
#   browser: first frame: scene=S draw_ms=D later_draw_ms=L held_ms=H swap_ms=W
# as sync_meter.sh --show prints them. SYNC_METER_KEEP=DIR keeps each run's probe reports,
# frame logs and statistics there.
#
# --hog runs one busy loop per core (of those this script may use) beside it. --stall MS holds
# the page's thread busy for MS ms 20 s into the show (the page's stall parameter), between two
# cuts: sound lost to it shows as the dropout at the next cut. --controls plays the browser's
# show with a script of the viewer's keys (the page's keys parameter), all in scene 1 before the
# first cut measured: Space at 11 s and again 2 s later (a pause of 2 s), Left 9 s after that
# (the song at 20 s: back to the start of order 2, 17.45 s), Right 3 s later (forward to order 3,
# 26.18 s). The song comes out about 1.2 s ahead of an uninterrupted play, within the 2 s the
# probe looks for each cut around where the song's start puts it; the cuts after the controls
# are measured as usual. The native anchor plays uninterrupted. --old DIR plays a second folder
# (an earlier build of the page, with the same page parameters) in each run as well, measured
# the same way, its lines labelled old:. SHOW_WEB_SITE replaces build-web/show-web.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SHOW_BUILD_DIR:-build}
runs=1
hog=0
stall=0
controls=0
old=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --hog) hog=1; shift ;;
    --stall) stall=$2; shift 2 ;;
    --controls) controls=1; shift ;;
    --old) old=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "web_sync: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
site=${SHOW_WEB_SITE:-$PWD/build-web/show-web}
[ -f "$site/index.html" ] || { echo "web_sync: no $site (scripts/web.sh builds it)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "web_sync: chromium is not installed" >&2; exit 1; }
for program in sync_scene sync_probe capture; do
  [ -x "$build/$program" ] || { echo "web_sync: $build/$program is not built (cmake --build $build --target $program)" >&2; exit 1; }
done

cueMs=640
cuts=$("$build/sync_scene" --cuts "$build/data/korvi.ac" 4 6 7 8)
lastCutMs=${cuts##*:}
dir=$(mktemp -d)
pids=()
cleanup() {
  meter_stop_pids
  pulse_server_stop
  rm -rf "$dir"
}
source scripts/pulse_server.sh
source bench/meter_common.sh
trap cleanup EXIT
meter_reference web_sync
trap 'exit 130' INT TERM
pulse_server_start "$dir/pulse"

meter_start_x 640x480x24 "$dir/xvfb.log"

[ "$hog" = 0 ] || meter_start_hog

# watch LABEL: the probe records the show that the caller starts right after this returns
# (its process id in $probe); after `wait $probe`, read LABEL.
watch() {
  # shellcheck disable=SC2086
  "$build/sync_probe" show "$recordSeconds" "$dir/reference.f32" $cuts >"$dir/probe-$1.txt" 2>&1 &
  probe=$!
  sleep 0.5
}
# read LABEL: the cuts seen, the control's bias subtracted, into cuts-LABEL.txt ("ORDER MS"), and
# the probe's other findings on stdout.
read_cuts() {
  sed -n 's/^cut at order \([0-9]*\).*picture \([-+0-9.]*\) ms$/\1 \2/p' "$dir/probe-$1.txt" |
    awk -v b="$bias" '{ printf "%d %+.1f\n", $1, $2 - b }' >"$dir/cuts-$1.txt"
  grep 'no picture change\|^song found\|^order at\|^sound clock' "$dir/probe-$1.txt" | sed "s/^/  $1: /" || true
}
# summary LABEL DRIVER FRAME_MS: the figures line of one show.
summary() {
  local median worst dropout n
  n=$(wc -l <"$dir/cuts-$1.txt")
  median=$(cut -d' ' -f2 "$dir/cuts-$1.txt" | median_of)
  worst=$(cut -d' ' -f2 "$dir/cuts-$1.txt" | awk '{ a = $1 < 0 ? -$1 : $1; if (a >= w) { w = a; v = $1 } } END { printf "%+.1f", v }')
  dropout=$(sed -n 's/^order at .* heard \([-+0-9.]*\) ms off.*/\1/p' "$dir/probe-$1.txt" |
            awk 'BEGIN { d = 0 } { if ($1 > d) d = $1 } END { printf "%.1f", d }')
  echo "$1: median_ms=$median worst_ms=$worst cuts=$n dropout_ms=$dropout frame_ms=$3 driver=$2"
}
# The mean frame period of scene 1 from show --stats lines.
scene1_frame_ms() { awk '$1 == "1" && $3 > 0 { printf "%.1f", 1000 / $3; found = 1 } END { if (!found) printf "nan" }'; }

# browser_show LABEL SITE: the page of SITE plays the show from its start, Escape a few seconds
# after the last cut; its cuts in cuts-LABEL.txt, its lines in lines-LABEL.txt, its scene-1
# frame period in frame-LABEL, its frame log in frames-LABEL.txt.
browser_show() {
  local label=$1 from=$2 query="autostart&report&stats&syncmark&framelog&escape=$escapeMs"
  [ "$stall" = 0 ] || query="$query&stall=$stall&stallat=20000"
  [ "$controls" = 0 ] || query="$query&keys=11000:32,13000:32,22000:37,25000:39"
  watch "$label"
  rm -rf "$dir/page"
  SHOW_CHROMIUM_WINDOW=1 SHOW_CHROMIUM_FLAGS="--window-size=640,480" \
    python3 tests/web/browser_run.py "$from" "$dir/page" "$query" \
      ended "$((recordSeconds + 30))" >"$dir/$label.txt" 2>&1 &
  local browser=$!
  wait "$probe" || true
  wait "$browser" || { echo "web_sync: the page did not end"; cat "$dir/$label.txt"; }
  read_cuts "$label"
  : >"$dir/lines-$label.txt"
  [ -f "$dir/page/ended" ] && python3 -c 'import json,sys
print("\n".join(json.load(open(sys.argv[1]))["lines"]))' "$dir/page/ended" >"$dir/lines-$label.txt"
  scene1_frame_ms <"$dir/lines-$label.txt" >"$dir/frame-$label"
  rm -f "$dir/frames-$label.txt"
  [ -f "$dir/page/ended" ] && python3 -c 'import json,sys
sys.stdout.write(json.load(open(sys.argv[1])).get("frameLog", ""))' "$dir/page/ended" >"$dir/frames-$label.txt"
  return 0
}

recordSeconds=$(awk -v l="$lastCutMs" 'BEGIN { printf "%d", l / 1000 + 12 }')
escapeMs=$(awk -v l="$lastCutMs" 'BEGIN { printf "%d", l + 3000 }')
for run in $(seq "$runs"); do
  # The control: 20 clicks and flips of its own, through the same sound path, screen and probe.
  meter_control web_sync
  echo "run $run: chain bias ${bias} ms (control, $(field cues <"$dir/control.txt") clicks, spread $(field spread_ms <"$dir/control.txt") ms)$([ "$hog" = 1 ] && echo ", CPU hog")"

  browser_show browser "$site"
  browserLoad=$(cut -d' ' -f1-3 /proc/loadavg)
  browserFrame=$(cat "$dir/frame-browser")
  browserLines=$(cat "$dir/lines-browser.txt")
  if [ -n "$old" ]; then
    browser_show old "$old"
    oldLoad=$(cut -d' ' -f1-3 /proc/loadavg)
  fi

  # The anchor: the native show on the same screen and sink, full screen, through SDL's
  # PulseAudio driver, stopped after its last cut.
  watch native
  SDL_AUDIODRIVER=pulseaudio SHOW_SYNC_TEST_MARK=1 SHOW_FRAME_LOG="$dir/frames-native.txt" \
    "$build/show" --stats >"$dir/native.txt" 2>&1 &
  native=$!
  wait "$probe" || true
  # Escape, so that it prints its statistics; ended anyway after 10 s.
  command -v xdotool >/dev/null && xdotool key Escape 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$native" 2>/dev/null || break; sleep 0.1; done
  kill "$native" 2>/dev/null || true
  wait "$native" 2>/dev/null || true
  nativeLoad=$(cut -d' ' -f1-3 /proc/loadavg)
  read_cuts native
  nativeFrame=$(scene1_frame_ms <"$dir/native.txt")

  echo "load average after the browser's show $browserLoad,$([ -n "$old" ] && echo " after the old page's $oldLoad,") after the native show's $nativeLoad"
  # What the page's show allowed at the end: the sound's latency and the picture's delay.
  grep '^show: sound through\|^show: a picture is seen' <<<"$browserLines" | sed 's/^/  browser: /' || true
  [ -z "$old" ] || grep '^show: sound through\|^show: a picture is seen' "$dir/lines-old.txt" | sed 's/^/  old: /' || true
  if [ -n "$old" ]; then
    printf '%-6s %22s %22s %22s\n' order "browser picture_ms" "old picture_ms" "native picture_ms"
    join -a 1 -a 2 -e - -o 0,1.2,2.2 <(sort "$dir/cuts-browser.txt") <(sort "$dir/cuts-old.txt") >"$dir/two.txt"
    join -a 1 -a 2 -e - -o 0,1.2,1.3,2.2 "$dir/two.txt" <(sort "$dir/cuts-native.txt") |
      sort -n | awk '{ printf "%-6s %22s %22s %22s\n", $1, $2, $3, $4 }'
  else
    printf '%-6s %22s %22s\n' order "browser picture_ms" "native picture_ms"
    join -a 1 -a 2 -e - -o 0,1.2,2.2 <(sort "$dir/cuts-browser.txt") <(sort "$dir/cuts-native.txt") |
      sort -n | awk '{ printf "%-6s %22s %22s\n", $1, $2, $3 }'
  fi
  [ -s "$dir/cuts-browser.txt" ] || { echo "web_sync: no cut was seen in the browser"; cat "$dir/probe-browser.txt"; exit 1; }
  summary browser chromium "$browserFrame"
  [ -z "$old" ] || [ ! -s "$dir/cuts-old.txt" ] || summary old chromium "$(cat "$dir/frame-old")"
  [ -s "$dir/cuts-native.txt" ] && summary native pulseaudio "$nativeFrame"
  for show in browser $([ -n "$old" ] && echo old) native; do
    [ ! -s "$dir/frames-$show.txt" ] || meter_first_frames "$dir/frames-$show.txt" | sed "s/^/  $show: /"
  done
  if [ -n "${SYNC_METER_KEEP:-}" ]; then
    mkdir -p "$SYNC_METER_KEEP"
    for f in probe-browser probe-old probe-native frames-browser frames-old frames-native native browser old lines-browser lines-old; do
      [ ! -f "$dir/$f.txt" ] || cp "$dir/$f.txt" "$SYNC_METER_KEEP/$f-$run.txt"
    done
  fi
done
