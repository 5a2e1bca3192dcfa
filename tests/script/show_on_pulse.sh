#!/usr/bin/env bash
# The real show with its data, playing through SDL's PulseAudio driver to the sound server that
# scripts/test.sh starts (a null sink): after a few seconds its music is heard at the sink's
# monitor, and Escape still ends it with exit code 0.
set -u
show=$1
data=$2
[ -n "${DISPLAY:-}" ] || { echo "skipped: no X server (run the tests through scripts/test.sh)"; exit 77; }
[ -n "${PULSE_SERVER:-}" ] || { echo "skipped: no sound server (run the tests through scripts/test.sh)"; exit 77; }
[ -f "$data/korvi.ac" ] || { echo "skipped: no data in $data"; exit 77; }
dir=$(mktemp -d)
trap 'kill "$pid" "$rec" 2>/dev/null; rm -rf "$dir"' EXIT
pid="" rec=""
cp "$data/korvi.ac" "$dir/"
cp -r "$data/data3d" "$dir/"
cd "$dir"
SDL_AUDIODRIVER=pulseaudio "$show" >stdout.txt 2>stderr.txt &
pid=$!
sleep 4
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the show ended early"; cat stderr.txt; exit 1; }
grep -q "no sound device" stderr.txt && { echo "FAIL: the show found no sound device"; cat stderr.txt; exit 1; }

# Two seconds of the sink's monitor, as 16-bit samples: the loudest must be well above silence.
parec -d showsink.monitor --format=s16le --channels=1 --rate=44100 --raw >sound.raw &
rec=$!
sleep 2
kill "$rec"
wait "$rec" 2>/dev/null
peak=$(od -An -v -t d2 -w2 sound.raw | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
[ "$peak" -gt 1000 ] || { echo "FAIL: the sink heard silence (peak $peak of 32767)"; exit 1; }

win=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$win" ] || win=$(xdotool search --class "OpenGL demo" 2>/dev/null | head -n 1)
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Escape
( sleep 5; kill -9 "$pid" 2>/dev/null && echo "FAIL: still running 5 s after Escape" ) &
watchdog=$!
wait "$pid"
code=$?
kill "$watchdog" 2>/dev/null
[ "$code" -eq 0 ] || { echo "FAIL: exit code $code"; cat stderr.txt; exit 1; }
echo "ok: the music reached the sink (peak $peak of 32767); Escape ended the show with exit code 0"
