#!/usr/bin/env bash
# Frames a second of the real show, per scene, on a virtual X server (Xvfb, so the software GL
# renderer) at 640×480 and at 1920×1080, with the dummy audio driver. Next to each scene stands
# the anchor from the same X server: empty frames (clear and swap) through the show's own window
# and present path (build/present_anchor), the most any scene can reach at that screen size.
# The show's own figures come from `show --stats`; one whole show is played per screen size, and
# at sizes other than 640×480 one more with --sharp (the picture drawn at the screen's 4:3 area
# instead of 640×480 scaled up), beside the scaled one under the same X server.
# On a shared machine the frame rate follows the load; the processor time per frame of the
# show's thread much less, so both are given. With LP_NUM_THREADS=0 in the environment the
# software renderer draws on that thread, and its time is the whole cost of a frame but the X
# server's (and the frame rate that of a one-thread renderer).
#
# Usage: bench/show_fps.sh [BUILD_DIR [SIZE...]]   (default: build, 640x480 1920x1080)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(640x480 1920x1080)
for program in show present_anchor; do
  [ -x "$build/$program" ] || { echo "no $program in $build (build it first)"; exit 1; }
done
[ -f "$build/data/korvi.ac" ] || { echo "no data in $build/data (build the assets target)"; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

echo "show frame rate under Xvfb, software GL, dummy audio ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), LP_NUM_THREADS=${LP_NUM_THREADS-unset})"
printf '%-10s %-7s %-6s %7s %9s %9s %8s %11s %11s\n' screen mode scene frames "mean fps" "worst ms" \
  "cpu ms" "anchor fps" "anchor cpu"
for size in "${sizes[@]}"; do
  # One X server for both runs, so that the anchor and the show see the same screen.
  modes=(scaled)
  [ "$size" = 640x480 ] || modes+=(sharp)
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-noreset -screen 0 ${size}x24" bash -c '
    "$1/present_anchor" 5 >"$2/anchor.txt"
    cd "$1/data" && "$1/show" --stats 2>"$2/stats-scaled.txt" >/dev/null
    if [ "$3" = sharp ]; then "$1/show" --sharp --stats 2>"$2/stats-sharp.txt" >/dev/null; fi' \
    _ "$build" "$dir" "${modes[-1]}"
  # "empty frames: N in S s, F fps, C cpu ms/frame"
  anchor=$(awk '{ print $7 }' "$dir/anchor.txt")
  anchorCpu=$(awk '{ print $9 }' "$dir/anchor.txt")
  for mode in "${modes[@]}"; do
    awk -v size="$size" -v mode="$mode" -v anchor="$anchor" -v anchorCpu="$anchorCpu" '
      /^[0-9]/ { printf "%-10s %-7s %-6s %7d %9.1f %9.1f %8.2f %11.1f %11.2f\n", size, mode, $1, $2,
                        $3, $4, $5, anchor, anchorCpu; n++ }
      END { if (n == 0) { print "the show printed no statistics" > "/dev/stderr"; exit 1 } }' \
      "$dir/stats-$mode.txt"
  done
done
