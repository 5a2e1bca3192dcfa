#!/usr/bin/env bash
# What the sync meters (bench/sync_meter.sh, bench/web_sync.sh) share. Source it; the caller
# keeps the processes it starts in the array `pids` and ends them in its cleanup.
#   meter_start_x SCREEN LOG   a private Xvfb (SCREEN: WxHxD) at a free display number above
#                              :100, its output in LOG; exports DISPLAY
#   meter_start_hog            one busy loop per core this script may use
#   median_of                  the median of the numbers on standard input, "nan" for none
#   field NAME                 the value of NAME=... on the last line of standard input that has one

meter_start_x() {
  local screen=$1 log=$2 display xpid _
  for _ in $(seq 20); do
    display=$(( 100 + RANDOM % 800 ))
    [ -e "/tmp/.X11-unix/X$display" ] && continue
    Xvfb ":$display" -screen 0 "$screen" -noreset -nolisten tcp >"$log" 2>&1 &
    xpid=$!
    sleep 1
    if kill -0 "$xpid" 2>/dev/null; then pids+=("$xpid"); break; fi
  done
  export DISPLAY=":$display"
}

meter_start_hog() {
  local _
  for _ in $(seq "$(nproc)"); do
    ( while :; do :; done ) &
    pids+=("$!")
  done
}

median_of() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*$1=\([-0-9.a-z]*\).*/\1/p" | tail -n 1; }
