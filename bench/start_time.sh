#!/usr/bin/env bash
# How soon the show's first frame is on screen: the time from the program's launch to the return
# of its first frame's swap, beside the anchor's first swap (build/present_anchor: an empty frame
# through the same window, GL context and present path), in one run on one X server (Xvfb, the
# software GL), alternately, RUNS times each; medians and the ratio. Both programs take their
# launch moment from SHOW_LAUNCHED_AT_NS, set just before each is started (shell/startup.h).
# The show's own start-up steps (show --stats) of its median run follow.
#
# Usage: bench/start_time.sh [BUILD_DIR [RUNS [SCREEN]]]   (default: build, 5, 1920x1080)
#        extra show options in START_TIME_ARGS (say --sharp)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
screen=${3:-1920x1080}
for program in show present_anchor; do
  [ -x "$build/$program" ] || { echo "no $program in $build (build it first)"; exit 1; }
done
[ -f "$build/data/korvi.ac" ] || { echo "no data in $build/data (build the assets target)"; exit 1; }
source "$here/bench/meter_common.sh"
meter_workdir
export SDL_AUDIODRIVER=dummy
read -r -a showArgs <<<"${START_TIME_ARGS:-}"

meter_start_x "${screen}x24" "$dir/xvfb.log"
cd "$build/data"
for i in $(seq "$runs"); do
  SHOW_LAUNCHED_AT_NS=$(date +%s%N) "$build/present_anchor" 0.2 >"$dir/anchor-$i.txt"
  # The show is left once its first frame has been swapped and noted: --start near the end
  # would skip the warm-up of the scenes before it, so the whole show starts and is killed.
  SHOW_LAUNCHED_AT_NS=$(date +%s%N) "$build/show" --stats "${showArgs[@]}" 2>"$dir/show-$i.txt" >/dev/null &
  pid=$!
  sleep 4
  # (A background job of a script ignores SIGINT; SIGTERM is a close request too.)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for i in $(seq "$runs"); do
  awk '/^first swap:/ { print $3 }' "$dir/anchor-$i.txt"
done >"$dir/anchor.all"
for i in $(seq "$runs"); do
  awk '/first frame swapped/ { v = $0; sub(/.*\(at /, "", v); sub(/ ms\).*/, "", v); print v; found = 1 }
       END { if (!found) print "nan" }' \
    "$dir/show-$i.txt"
done >"$dir/show.all"
anchor=$(median <"$dir/anchor.all")
show=$(grep -v nan "$dir/show.all" | median)
echo "first frame on screen after launch, Xvfb $screen, software GL ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), LP_NUM_THREADS=${LP_NUM_THREADS-unset}${START_TIME_ARGS:+, show $START_TIME_ARGS})"
echo "anchor (present_anchor) ms: $(paste -sd' ' "$dir/anchor.all")  median $anchor"
echo "show ms:                    $(paste -sd' ' "$dir/show.all")  median $show"
awk -v a="$anchor" -v s="$show" 'BEGIN { if (a > 0) printf "ratio show / anchor: %.2f\n", s / a }'
# The start-up steps of the run nearest the median.
best=1
bestDistance=""
for i in $(seq "$runs"); do
  v=$(sed -n "${i}p" "$dir/show.all")
  [ "$v" = nan ] && continue
  d=$(awk -v v="$v" -v m="$show" 'BEGIN { d = v - m; print d < 0 ? -d : d }')
  if [ -z "$bestDistance" ] || awk -v d="$d" -v b="$bestDistance" 'BEGIN { exit !(d < b) }'; then
    best=$i bestDistance=$d
  fi
done
echo "start-up steps of run $best:"
grep '^show: start-up:' "$dir/show-$best.txt" | sed 's/^show: start-up: /  /'
