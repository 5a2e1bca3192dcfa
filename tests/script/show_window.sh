#!/usr/bin/env bash
# --window WxH: the show plays in a window of that size instead of covering the screen; a size
# of more pixels than 3840x2160 (with --sharp, drawn at that size) is cut to that many with a
# line, and SIGTERM still ends the show at once.
#   show_window.sh SHOW
# Exit code 77 means skipped (no X server).
set -u
show=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
SDL_AUDIODRIVER=dummy "$show" --window 800x600 --data . 2>stderr.txt &
pid=$!
win=""
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window"; cat stderr.txt; exit 1; }
for _ in $(seq 200); do
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "${WIDTH}x${HEIGHT}" = 800x600 ] && break
  sleep 0.1
done
[ "${WIDTH}x${HEIGHT}" = 800x600 ] || { echo "FAIL: window ${WIDTH}x${HEIGHT}, wanted 800x600"; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "FAIL: still running 10 s after Escape"; exit 1; }
wait "$pid"
code=$?
pid=""
[ "$code" -eq 0 ] || { echo "FAIL: exit code $code"; cat stderr.txt; exit 1; }

# 16384x16384 with --sharp: a picture of 16384x12288 would take a gigabyte and seconds a frame.
SDL_AUDIODRIVER=dummy "$show" --window 16384x16384 --sharp --data . 2>stderr.txt &
pid=$!
win=""
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window for 16384x16384"; cat stderr.txt; exit 1; }
said="show: a 16384x16384 window has more pixels than the show draws (as many as 3840x2160 has); playing in a 2880x2880 window"
for _ in $(seq 100); do grep -qF "$said" stderr.txt && break; sleep 0.1; done
grep -qF "$said" stderr.txt ||
  { echo "FAIL: the cut to the screen is not said"; cat stderr.txt; exit 1; }
kill -TERM "$pid"
for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "FAIL: still running 4 s after SIGTERM at 16384x16384"; exit 1; }
wait "$pid"
pid=""
echo "ok: an 800x600 window, ended by Escape; 16384x16384 cut to 2880x2880, ended by SIGTERM"
