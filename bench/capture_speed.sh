#!/usr/bin/env bash
# How fast capture renders the show, as a multiple of real time: in one process (--jobs 1) and
# in one process per core (--jobs N), next to an anchor measured in the same run: ffmpeg alone
# encoding as many blank frames with the same settings (the encoder's share of the time).
#
# Usage: bench/capture_speed.sh [--size WxH] [CAPTURE [SECONDS [FPS [FROM]]]]
#   --size   the frame size, passed to capture and used for the anchor's frames (default 640x480)
#   CAPTURE  the capture program (default: build/capture next to this folder)
#   SECONDS  the stretch of show (default 20); "all" for the whole show
#   FPS      frame rate (default 30)
#   FROM     where the stretch starts, in seconds of show (default 0)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
size=640x480
if [ "${1:-}" = --size ]; then
  size=${2:?--size needs WxH}
  shift 2
fi
capture=${1:-$here/build/capture}
seconds=${2:-20}
fps=${3:-30}
from=${4:-0}
jobs=$(nproc)
[ -x "$capture" ] || { echo "no capture program at $capture (build it, or name it)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

now() { date +%s.%N; }

stretch=(--from "$from")
[ "$seconds" = all ] || stretch+=(--until "$(awk -v a="$from" -v b="$seconds" 'BEGIN { print a + b }')")

# time_capture JOBS: wall seconds of one render of the stretch.
time_capture() {
  local start end
  start=$(now)
  "$capture" --quiet --fps "$fps" --size "$size" --jobs "$1" "${stretch[@]}" -o "$dir/bench-$1.mp4" >/dev/null
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# The stretch rendered, in seconds of show (the whole show ends by itself).
rendered_seconds() {
  ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$dir/bench-1.mp4"
}

# The same encoder settings as capture uses for .mp4, on blank frames and silence.
time_encoder_alone() {
  local start end frames
  frames=$(awk -v s="$1" -v f="$fps" 'BEGIN { printf "%d", s * f }')
  local encoder=mpeg4 options=(-q:v 2)
  if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' libx264 '; then
    encoder=libx264 options=(-preset veryfast -crf 16)
  fi
  start=$(now)
  ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i "color=c=black:s=$size:r=$fps,format=rgb24" \
    -f lavfi -i "anullsrc=r=44100:cl=stereo" \
    -frames:v "$frames" -t "$1" -c:v "$encoder" "${options[@]}" -pix_fmt yuv420p \
    -c:a aac -b:a 192k -movflags +faststart "$dir/blank.mp4"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

report() {  # NAME SHOW-SECONDS WALL
  awk -v name="$1" -v show="$2" -v wall="$3" -v fps="$fps" 'BEGIN {
    printf "%-36s %6d frames  %7.1f s  %6.1f frames/s  %5.2f x real time\n",
           name, show * fps, wall, show * fps / wall, show / wall }'
}

echo "capture speed over $seconds s of the show from $from s at $fps fps, $size ($(nproc) cores;" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start)"
one=$(time_capture 1)
show=$(rendered_seconds)
many=$(time_capture "$jobs")
alone=$(time_encoder_alone "$show")
report "capture --jobs 1" "$show" "$one"
report "capture --jobs $jobs" "$show" "$many"
report "anchor: ffmpeg alone, blank frames" "$show" "$alone"
