#!/usr/bin/env bash
# How fast capture renders the show, as a multiple of real time, next to two anchors measured in
# the same run: the same stretch at half the frame rate (what the per-frame work costs against
# the fixed cost of loading and of the music), and ffmpeg alone encoding as many blank frames
# with the same settings (the encoder's share of the time).
#
# Usage: bench/capture_speed.sh [CAPTURE [SECONDS [FPS]]]
#   CAPTURE  the capture program (default: build/capture next to this folder)
#   SECONDS  the stretch of show, from its start (default 20)
#   FPS      frame rate (default 60)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
capture=${1:-$here/build/capture}
seconds=${2:-20}
fps=${3:-60}
half=$(( fps / 2 > 0 ? fps / 2 : 1 ))
[ -x "$capture" ] || { echo "no capture program at $capture (build it, or name it)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

now() { date +%s.%N; }

# time_capture FPS: wall seconds of one render of the stretch.
time_capture() {
  local start end
  start=$(now)
  "$capture" --quiet --fps "$1" --until "$seconds" -o "$dir/bench-$1.mp4" >/dev/null
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# The same encoder settings as capture uses for .mp4, on blank frames and silence.
time_encoder_alone() {
  local start end frames=$(( seconds * fps ))
  local encoder=mpeg4 options=(-q:v 2)
  if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' libx264 '; then
    encoder=libx264 options=(-preset medium -crf 18)
  fi
  start=$(now)
  ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i "color=c=black:s=640x480:r=$fps,format=rgb24" \
    -f lavfi -i "anullsrc=r=44100:cl=stereo" \
    -frames:v "$frames" -t "$seconds" -c:v "$encoder" "${options[@]}" -pix_fmt yuv420p \
    -c:a aac -b:a 192k -movflags +faststart "$dir/blank.mp4"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

report() {  # NAME FRAMES WALL
  awk -v name="$1" -v frames="$2" -v wall="$3" -v show="$seconds" 'BEGIN {
    printf "%-40s %6d frames  %7.1f s  %6.1f frames/s  %5.2f x real time\n",
           name, frames, wall, frames / wall, show / wall }'
}

echo "capture speed over the first $seconds s of the show ($(nproc) cores)"
full=$(time_capture "$fps")
halfTime=$(time_capture "$half")
alone=$(time_encoder_alone)
report "capture at $fps fps" $(( seconds * fps )) "$full"
report "anchor: capture at $half fps" $(( seconds * half )) "$halfTime"
report "anchor: ffmpeg alone, blank, $fps fps" $(( seconds * fps )) "$alone"
