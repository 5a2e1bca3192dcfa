#!/usr/bin/env bash
# Frames a second of the real show, per scene, on a virtual X server (Xvfb, so the software GL
# renderer) at 640×480 and at 1920×1080, with the dummy audio driver. Next to each scene stands
# the anchor from the same X server: empty frames (clear and swap) through the show's own window
# and present path (build/present_anchor), the most any scene can reach at that screen size.
# The show's own figures come from `show --stats`; one whole show is played per screen size, and
# at sizes other than 640×480 one more with --sharp (each scene drawn at the largest 4:3 size up
# to the screen's that keeps the frame rate, instead of 640×480 scaled up), beside the scaled one
# under the same X server, with the size each scene ran at; SHOW_FPS_FULL=1 adds --sharp=full
# (always the screen's 4:3 area). After each run a line for the whole show: the mean frame rate
# and the worst 4-second stretch. The mean frame rates leave out the frames swapped after a black
# picture, whose time may hold a wait in which nothing was swapped.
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

source "$here/bench/meter_common.sh"
meter_workdir
export SDL_AUDIODRIVER=dummy

echo "show frame rate under Xvfb, software GL, dummy audio ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), LP_NUM_THREADS=${LP_NUM_THREADS-unset})"
printf '%-10s %-7s %-6s %7s %9s %9s %8s %9s %11s %11s %10s\n' screen mode scene frames "mean fps" "worst ms" \
  "cpu ms" "worst 4 s" "anchor fps" "anchor cpu" size
for size in "${sizes[@]}"; do
  # One X server for both runs, so that the anchor and the show see the same screen.
  modes=(scaled)
  [ "$size" = 640x480 ] || modes+=(sharp)
  [ "$size" = 640x480 ] || [ "${SHOW_FPS_FULL:-0}" != 1 ] || modes+=(full)
  meter_start_x "${size}x24" "$dir/xvfb.log"
  "$build/present_anchor" 5 >"$dir/anchor.txt"
  for mode in "${modes[@]}"; do
    case $mode in
      scaled) args=() ;;
      sharp) args=(--sharp) ;;
      full) args=(--sharp=full) ;;
    esac
    (cd "$build/data" && "$build/show" "${args[@]}" --stats 2>"$dir/stats-$mode.txt" >/dev/null)
  done
  meter_stop_pids
  pids=()
  # "empty frames: N in S s, F fps, C cpu ms/frame"
  anchor=$(awk '{ print $7 }' "$dir/anchor.txt")
  anchorCpu=$(awk '{ print $9 }' "$dir/anchor.txt")
  for mode in "${modes[@]}"; do
    # "show: scene N at WxH: why" (--sharp) names each scene's size; the scaled picture is 640x480,
    # --sharp=full the screen's 4:3 area.
    awk -v size="$size" -v mode="$mode" -v anchor="$anchor" -v anchorCpu="$anchorCpu" '
      /^show: scene [0-9]+ at / { sizes[$3] = $5; sub(":", "", sizes[$3]); next }
      /^show: whole show/ { whole = $0; sub("^show: ", "", whole); next }
      /^[0-9]/ { line[++n] = sprintf("%-10s %-7s %-6s %7d %9.1f %9.1f %8.2f %9.1f %11.1f %11.2f", size,
                                     mode, $1, $2, $3, $4, $5, $NF, anchor, anchorCpu); scene[n] = $1 }
      END {
        if (n == 0) { print "the show printed no statistics" > "/dev/stderr"; exit 1 }
        for (i = 1; i <= n; i++)
          printf "%s %10s\n", line[i], scene[i] in sizes ? sizes[scene[i]] : mode == "scaled" ? "640x480" : "full"
        printf "%-10s %-7s %s\n", size, mode, whole
      }' "$dir/stats-$mode.txt"
  done
done
