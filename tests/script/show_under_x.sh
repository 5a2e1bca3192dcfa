#!/usr/bin/env bash
# The real show in a real X server (Xvfb in CI), started where it finds no assets: it covers the
# screen, says on stderr what it could not load and goes on; Escape ends it with exit code 0.
set -u
show=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
# --data .: left to itself the show would find the built data beside the program.
SDL_AUDIODRIVER=dummy "$show" --data . 2>stderr.txt &
pid=$!

win=""
for _ in $(seq 100); do
  win=$(xdotool search --class "OpenGL demo" 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window of class 'OpenGL demo'"; cat stderr.txt; exit 1; }
title=$(xdotool getwindowname "$win")
[ "$title" = "Zolda qvx OpenGL" ] || { echo "FAIL: title '$title'"; exit 1; }

# Full screen: the window comes to cover the whole screen (waited for: a loaded machine may
# take a while to get there).
screen=$(xdpyinfo | awk '/dimensions:/ {print $2}')
for _ in $(seq 200); do
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "${WIDTH}x${HEIGHT}" = "$screen" ] && break
  sleep 0.1
done
[ "${WIDTH}x${HEIGHT}" = "$screen" ] || { echo "FAIL: window ${WIDTH}x${HEIGHT}, screen $screen"; exit 1; }

for _ in $(seq 200); do grep -q "cannot open korvi.ac" stderr.txt && break; sleep 0.1; done
grep -q "cannot open korvi.ac" stderr.txt || { echo "FAIL: no word on stderr about the missing assets"; cat stderr.txt; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the show did not go on"; cat stderr.txt; exit 1; }

xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Escape
start=$(date +%s%N)
# A watchdog ends the show if Escape did not (SHOW_ESCAPE_LIMIT_SECONDS). The bound only tells
# Escape from playing on (without its music the show would play for good): the time it took is
# printed, 0.5 to 0.7 s on an idle two-core machine, over a second with a busy loop on each core beside
# the test run, and the sanitizer build checks the whole heap for leaks on its way out.
limit=${SHOW_ESCAPE_LIMIT_SECONDS:-15}
( sleep "$limit"; kill -9 "$pid" 2>/dev/null && echo "FAIL: still running $limit s after Escape" ) &
watchdog=$!
wait "$pid"
code=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
kill "$watchdog" 2>/dev/null
[ "$code" -eq 0 ] || { echo "FAIL: exit code $code"; cat stderr.txt; exit 1; }
echo "ok: covered $screen, ended ${elapsed} ms after Escape with exit code 0"
