#!/usr/bin/env bash
# The real show with its data, playing through SDL's PulseAudio driver to the sound server that
# scripts/test.sh starts (a null sink): its music is heard at the sink's monitor, and Escape still
# ends it with exit code 0. The sink is recorded from the show's start; the test waits for the
# music to arrive (on a loaded machine the show takes seconds to load and start its sound).
set -u
show=$1
data=$2
[ -n "${DISPLAY:-}" ] || { echo "skipped: no X server (run the tests through scripts/test.sh)"; exit 77; }
[ -n "${PULSE_SERVER:-}" ] || { echo "skipped: no sound server (run the tests through scripts/test.sh)"; exit 77; }
[ -f "$data/korvi.ac" ] || { echo "skipped: no data in $data"; exit 77; }
dir=$(mktemp -d)
pid="" rec=""
trap 'kill $pid $rec 2>/dev/null; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; cat "$dir/stderr.txt" 2>/dev/null; exit 1; }
cp "$data/korvi.ac" "$dir/"
cp -r "$data/data3d" "$dir/"
cd "$dir"
# The sink's monitor as 16-bit mono samples, from before the show starts.
parec -d showsink.monitor --format=s16le --channels=1 --rate=44100 --raw >sound.raw &
rec=$!
SDL_AUDIODRIVER=pulseaudio "$show" >stdout.txt 2>stderr.txt &
pid=$!

# The loudest sample of the recording's bytes from OFFSET on.
peak_from() {
  tail -c +"$(($1 + 1))" sound.raw | od -An -v -t d2 -w2 |
    awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}
# Music, not a click: the loudest sample well above silence. Waited for up to 40 s.
peak=0 read_to=0 start=$(date +%s)
while [ "$peak" -le 1000 ]; do
  kill -0 "$pid" 2>/dev/null || fail "the show ended early"
  grep -q "no sound device" stderr.txt && fail "the show found no sound device"
  [ $(( $(date +%s) - start )) -lt 40 ] || fail "the sink heard silence for 40 s (peak $peak of 32767)"
  sleep 0.2
  size=$(( $(stat -c %s sound.raw) / 2 * 2 ))
  [ "$size" -gt "$read_to" ] || continue
  peak=$(peak_from "$read_to")
  read_to=$size
done
heard=$(( $(date +%s) - start ))
kill "$rec" 2>/dev/null
wait "$rec" 2>/dev/null
rec=""

win=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$win" ] || win=$(xdotool search --class "OpenGL demo" 2>/dev/null | head -n 1)
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Escape
( sleep 10; kill -9 "$pid" 2>/dev/null && echo "FAIL: still running 10 s after Escape" ) &
watchdog=$!
wait "$pid"
code=$?
pid=""
kill "$watchdog" 2>/dev/null
[ "$code" -eq 0 ] || fail "exit code $code"
echo "ok: the music reached the sink within ${heard} s (peak $peak of 32767); Escape ended the show with exit code 0"
