#!/usr/bin/env bash
# What the meters under bench/ share (the sync meters sync_meter.sh and web_sync.sh, and the
# frame-rate and start-up benches show_fps.sh and start_time.sh). Source it; the caller keeps
# the processes it starts in the array `pids` and ends them in its cleanup.
#   meter_start_x SCREEN LOG   a private Xvfb (SCREEN: WxHxD) at a free display number above
#                              :100, its output in LOG; exports DISPLAY; fails (status 1, a
#                              line on stderr) when no server could be started
#   meter_start_hog            one busy loop per core this script may use
#   meter_stop_pids            ends every process in `pids` and waits for it
#   meter_reference NAME       the song up to its last cut as build/capture renders it, what the
#                              probe looks for, as mono floats in $dir/reference.f32 ($build and
#                              $dir are the caller's; NAME heads its messages)
#   meter_control NAME [PIPE]  the control: 20 clicks and flips of its own through the same sound
#                              path, screen and probe; its report in $dir/control.txt and the
#                              chain's bias (ms) in `bias`
#   median_of                  the median of the numbers on standard input, "nan" for none
#   field NAME                 the value of NAME=... on the last line of standard input that has one

meter_start_x() {
  local screen=$1 log=$2 display xpid _ tick
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; return 1; }
  for _ in $(seq 20); do
    display=$(( 100 + RANDOM % 800 ))
    [ -e "/tmp/.X11-unix/X$display" ] && continue
    Xvfb ":$display" -screen 0 "$screen" -noreset -nolisten tcp >"$log" 2>&1 &
    xpid=$!
    # Up once its socket is there; gone when another server took the number first.
    for tick in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$display" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xpid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ]; then
      pids+=("$xpid")
      export DISPLAY=":$display"
      return 0
    fi
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  done
  echo "no Xvfb could be started (its last words: $(tail -n 1 "$log" 2>/dev/null))" >&2
  return 1
}

meter_start_hog() {
  local _
  for _ in $(seq "$(nproc)"); do
    ( while :; do :; done ) &
    pids+=("$!")
  done
}

# meter_workdir: a temporary folder in $dir and an empty $pids, both cleared when the script
# exits (the processes in $pids stopped, the folder removed).
meter_workdir() {
  dir=$(mktemp -d)
  pids=()
  trap 'meter_stop_pids; rm -rf "$dir"' EXIT
}

meter_stop_pids() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}

meter_reference() {
  [ -x "$build/capture" ] || { echo "$1: $build/capture is not built" >&2; exit 1; }
  "$build/capture" --data "$build/data" --fps 1 --until 75 -o "$dir/reference.mkv" >/dev/null 2>&1 ||
    { echo "$1: capture could not render the reference" >&2; exit 1; }
  ffmpeg -v error -i "$dir/reference.mkv" -map 0:a -ac 1 -ar 44100 -f f32le "$dir/reference.f32"
}

meter_control() {
  local name=$1 probe
  shift
  "$build/sync_probe" record 16 "$cueMs" "$@" >"$dir/control.txt" 2>&1 &
  probe=$!
  sleep 0.5
  "$build/sync_probe" control 20 "$cueMs" "$@" >"$dir/control-run.txt" 2>&1 || { cat "$dir/control-run.txt"; exit 1; }
  wait "$probe" || true
  bias=$(field median_ms <"$dir/control.txt")
  [ -n "$bias" ] && [ "$bias" != nan ] || { echo "$name: the control gave no reading"; cat "$dir/control.txt"; exit 1; }
}

median_of() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*$1=\([-0-9.a-z]*\).*/\1/p" | tail -n 1; }

# meter_first_frames FRAME_LOG: a line per scene after the first from the show's frame log
# (SHOW_FRAME_LOG),
#   first frame: scene=S draw_ms=D later_draw_ms=L held_ms=H swap_ms=W
# its first frame's draw (position read to the GL finished) against the median of the 30 frames
# drawn after it, how long it was held for its row, and its swap.
meter_first_frames() {
  awk '!/^#/ && $10 == 0 {
         scene = $7
         if (!(scene in first)) { first[scene] = $2 - $1; held[scene] = $3; swap[scene] = $5 - $4; n[scene] = 0; next }
         if (n[scene] < 30) { later[scene, n[scene]++] = $2 - $1 }
       }
       END {
         for (scene = 1; scene in first; ++scene) {
           k = n[scene]; for (i = 0; i < k; ++i) v[i] = later[scene, i]
           for (i = 1; i < k; ++i) for (j = i; j > 0 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
           printf "first frame: scene=%d draw_ms=%.1f later_draw_ms=%.1f held_ms=%.1f swap_ms=%.1f\n", scene + 1, first[scene], k ? v[int(k / 2)] : 0, held[scene], swap[scene]
         }
       }' "$1"
}
