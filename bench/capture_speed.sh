#!/usr/bin/env bash
# How fast capture renders the show at 1080p60 and 2160p60, as a multiple of real time, on all
# the cores this process may use (its CPU affinity: run it under taskset -c 0,1 for two), next
# to an anchor from the same run: ffmpeg alone encoding the very same frames and sound with the
# same settings, read back from a lossless capture of the stretch (what the drawing leaves; the
# FFV1 decoding is in the anchor's time too, so it errs on the slow side).
#
# Usage: bench/capture_speed.sh [CAPTURE [SECONDS [FROM [SIZES]]]]
#   CAPTURE  the capture program (default: build/capture next to this folder)
#   SECONDS  the stretch of show (default 5)
#   FROM     where the stretch starts, in seconds of show (default 60: Scene 3, the busiest)
#   SIZES    the frame sizes (default "1920x1080 3840x2160")
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
capture=${1:-$here/build/capture}
seconds=${2:-5}
from=${3:-60}
sizes=${4:-1920x1080 3840x2160}
fps=60
[ -x "$capture" ] || { echo "no capture program at $capture (build it, or name it)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
until=$(awk -v a="$from" -v b="$seconds" 'BEGIN { print a + b }')
stretch=(--fps "$fps" --from "$from" --until "$until")

report() {  # NAME WALL
  awk -v name="$1" -v show="$seconds" -v wall="$2" -v fps="$fps" 'BEGIN {
    printf "%-44s %6d frames  %7.1f s  %6.1f frames/s  %5.3f x real time\n",
           name, show * fps, wall, show * fps / wall, show / wall }'
}

cores=$(nproc)
echo "capture speed over $seconds s of the show from $from s at $fps fps on the $cores cores this" \
     "process may use ($(nproc --all) in the machine; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start)"
for size in $sizes; do
  start=$(now)
  "$capture" --quiet --size "$size" "${stretch[@]}" -o "$dir/render.mp4" >/dev/null
  report "capture --size $size (default --jobs)" "$(elapsed "$start")"
  # The same frames and sound, losslessly, then ffmpeg alone with capture's .mp4 settings.
  "$capture" --quiet --preset archive --size "$size" --sample-rate 44100 "${stretch[@]}" \
    -o "$dir/frames.mkv" >/dev/null
  encoder=(-c:v mpeg4 -q:v 2)
  if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' libx264 '; then
    encoder=(-c:v libx264 -preset veryfast -crf 16)
  fi
  start=$(now)
  ffmpeg -hide_banner -nostdin -loglevel error -y -i "$dir/frames.mkv" "${encoder[@]}" \
    -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart "$dir/alone.mp4"
  report "anchor: ffmpeg alone on the same frames" "$(elapsed "$start")"
  rm -f "$dir/frames.mkv" "$dir/render.mp4" "$dir/alone.mp4"
done
