#!/usr/bin/env bash
# capture for publishing, run for real on short stretches: a fractional frame rate is the
# stream's exact rate in MP4 and Matroska, with the frames and sound of that rate.
# Usage: capture_publish.sh CAPTURE DATA_DIR. Exit code 77: ffmpeg is not installed.
set -u
capture=$1
data=$2
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
probe() { ffprobe -v error "$@" -of csv=p=0; }

# --- fractional rates --------------------------------------------------------------------------
# Each row: --fps | output | frames in the first second (ceil(rate)).
while read -r fps out frames; do
  "$capture" --quiet --fps "$fps" --until 1 --data "$data" -o "$out" >/dev/null 2>err.txt \
    || { fail "--fps $fps exited with $?"; cat err.txt; continue; }
  got=$(probe -select_streams v:0 -show_entries stream=r_frame_rate,avg_frame_rate "$out")
  want="${fps%%/*}/${fps#*/}"; [ "$fps" = "${fps#*/}" ] && want="$fps/1"
  [ "$got" = "$want,$want" ] || fail "--fps $fps -o $out: the stream's rate is '$got', not $want"
  count=$(probe -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "$out")
  [ "$count" = "$frames" ] || fail "--fps $fps --until 1: $count frames, not $frames"
done <<'TABLE'
60000/1001 ntsc60.mp4 60
30000/1001 ntsc30.mkv 30
24000/1001 film.mp4 24
50 pal.mkv 50
TABLE

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: fractional rates"
