#!/usr/bin/env bash
# --window WxH: the show plays in a window of that size instead of covering the screen.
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
echo "ok: an 800x600 window, ended by Escape"
