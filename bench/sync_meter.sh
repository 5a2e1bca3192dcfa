#!/usr/bin/env bash
# The sync meter: how far the picture is from the sound, end to end, on a real sound server.
#
#   bench/sync_meter.sh [--driver DRIVER] [--server SERVER] [--runs N] [--hog] [--offset-ms MS]
#   bench/sync_meter.sh --show [PROGRAM] [--runs N] [--hog] [--keys] [--show-arg ARG]...
#
# It starts a private PulseAudio server with a null sink (scripts/pulse_server.sh) and a private
# Xvfb, then plays build/sync_scene: the show's own frame loop, platform layer and music layer on
# a module with a sharp click every 640 ms, whose picture flips between black and white on the
# same rows. build/sync_probe watches both ends and pairs every click heard with the flip seen
# nearest to it; positive offsets: the picture is late.
#
# Why its clock is right: both ends are stamped by one process on one clock (CLOCK_MONOTONIC).
# The picture end is the X server's own screen, read back every millisecond: under Xvfb a frame
# is shown once its pixels are in the root window. The sound end is the null sink's monitor,
# stamped from the server's latency report, so a sample's stamp is when the sink played it (with
# --driver dummy: when SDL's driver took it, below). What is left is the bias of this recording
# chain itself; a control measures it in every run: sync_probe control plays clicks to the same
# sink and flips its own window at the moment the server reports each click played (with
# --driver dummy: writes them into the same pipe and flips as each is taken), and the offset the
# probe reads for that is subtracted from the show's.
#
# --driver (pulseaudio by default) is the sound path of the show:
#   pulseaudio    SDL's PulseAudio driver to the private PulseAudio server
#   pipewire      SDL's PipeWire driver to a private PipeWire server with a null sink of its own
#                 (scripts/pipewire_server.sh); the probe records its monitor and plays its
#                 control through PipeWire's PulseAudio protocol
#   alsa          SDL's ALSA driver, through ALSA's PulseAudio plugin (device "pulse") to the
#                 private PulseAudio server: the ALSA path that needs no sound card
#   dsp           SDL's OSS driver, its /dev/dsp taken by PulseAudio's OSS emulation
#                 (libpulsedsp, preloaded into the scene) to the private PulseAudio server; on
#                 Debian 12 SDL's audio thread blocks in its first writes to it for good, so no
#                 cue is heard and the run ends without a reading
#   wasapi, directsound, winmm
#                 the Windows build's drivers: the scene cross-built for Windows
#                 (build-windows/show/sync_scene.exe, `cmake --build build-windows/show --target
#                 sync_scene` after scripts/windows.sh) under Wine in a prefix of its own, whose
#                 audio goes to the private PulseAudio server
#   dummy         below
# --server (pipewire with --driver pipewire, else pulseaudio) is the private sound server the
# driver reaches: pipewire puts PipeWire's PulseAudio server in PulseAudio's place, as on a
# system with pipewire-pulse (the pulseaudio, alsa, dsp and Windows drivers then reach PipeWire
# through it).
# Each run then also prints
#   latency: driver=X buffer_frames=B allowed_ms=A model_ms=M server_ms=S device_ms=D
# allowed_ms: the latency the music layer allowed for the device at the end (its --stats
# figure): the sound server's report of the stream where it gives one (SDL's PulseAudio and
# PipeWire drivers), else the driver's model; model_ms: the model's figure; server_ms: the
# server's last single report (its queue for the stream and the sink's latency; 0: none);
# device_ms: what the device's latency was by this run, the allowed figure less the offset (a
# picture that is late by the offset had too much allowed for the device), the figure the model
# is to hold.
# The last line gives the runs' device_ms side by side with their bias and their median.
#
# --driver dummy: SDL's dummy driver sends its sound nowhere, so it cannot be heard from outside.
# The meter then plays through SDL's disk driver into a named pipe instead: it paces and hands
# out buffers as the dummy driver does (a buffer "plays" from the moment the driver takes it;
# the music layer treats the two alike) and the probe stamps each buffer as it arrives.
#
# --show measures the real show's scene cuts instead (PROGRAM: a show program, default
# build/show, so that two builds can be compared): it plays full screen on a 640x480 screen with
# SHOW_SYNC_TEST_MARK=1, which puts a small square at the centre of every frame drawn, turning
# from black to white or back on the first frame of each scene after the first. The probe finds
# the song in the sink's recording by matching its loudness, millisecond by millisecond, against
# the song as build/capture renders it: its start from the first 10 s, and each cut from the 5 s
# around it, so that a sink that ran dry before a cut does not move it. A cut is heard where the
# module first reaches the new scene's order (orders 4, 6, 7 and 8, followed ahead of time by
# sync_scene --cuts); how far the sound around it had fallen behind the song's start is printed
# beside it (the time the sink ran dry before it). Each run prints a line per cut, the control's bias subtracted,
#   cut: order=O picture_ms=P
# positive: the new scene's first frame was seen after its order was heard; then
#   cuts: median_ms=M worst_ms=W cuts=N driver=pulseaudio
# and, from the show's frame log (SHOW_FRAME_LOG), a line per scene after the first
#   first frame: scene=S draw_ms=D later_draw_ms=L held_ms=H swap_ms=W
# its first frame's draw (position read to the GL finished) against the median of the 30 frames
# drawn after it, how long it was held for its row, and its swap. SYNC_METER_KEEP=DIR keeps each
# run's probe report, show statistics and frame log there.
#
# --keys (with --show) plays a viewer's script of keys to the show's window: a pause of 2 s in
# scene 1, a seek forward and one back (meter_keys below says when); the probe then looks for
# each cut after the one before it rather than where the song's start puts it, and the cuts
# after the controls are measured as any others. --show-arg ARG (repeated) hands ARG to the show
# (--show-arg --av-offset --show-arg 50: the cuts move by the offset).
#
# --hog runs one busy loop per core beside the show for the whole run. --offset-ms moves the
# music layer's estimate by that much (SHOW_SYNC_TEST_OFFSET_MS): the reading must move with it.
#
# Each run prints its cues, then a line
#   sync: median_ms=M spread_ms=S frame_ms=F cues=N dropout_ms=D driver=X
# spread: the width of the middle 80 % of the offsets; frame_ms: the mean frame period;
# dropout_ms: how much later the last click reached the sink than the module's timing says
# (the time the sink ran dry). The control's bias is printed beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SHOW_BUILD_DIR:-build}
driver=pulseaudio
server=""
runs=1
hog=0
offset=""
show=""
keys=0
showArgs=()
while [ $# -gt 0 ]; do
  case $1 in
    --show)
      show=$build/show
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then show=$2; shift; fi
      shift ;;
    --driver) driver=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --hog) hog=1; shift ;;
    --offset-ms) offset=$2; shift 2 ;;
    --keys) keys=1; shift ;;
    --show-arg) showArgs+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "sync_meter: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[ -n "$server" ] || { [ "$driver" = pipewire ] && server=pipewire || server=pulseaudio; }
case $server in
  pulseaudio|pipewire) ;;
  *) echo "sync_meter: --server is pulseaudio or pipewire" >&2; exit 2 ;;
esac
[ "$driver" != pipewire ] || [ "$server" = pipewire ] || { echo "sync_meter: --driver pipewire needs --server pipewire" >&2; exit 2; }
windowsDir=${SHOW_WINDOWS_DIR:-build-windows}
case $driver in
  pulseaudio|dummy|pipewire|alsa) ;;
  dsp)
    pulsedsp=$(ls /usr/lib/*/pulseaudio/libpulsedsp.so 2>/dev/null | head -n 1)
    [ -n "$pulsedsp" ] || { echo "sync_meter: no libpulsedsp.so (apt-get install pulseaudio-utils)" >&2; exit 1; } ;;
  wasapi|directsound|winmm)
    wine=""
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
      [ -n "$candidate" ] && [ -x "$candidate" ] && { wine=$candidate; break; }
    done
    [ -n "$wine" ] || { echo "sync_meter: no Wine (scripts/windows.sh installs wine64)" >&2; exit 1; }
    wineserver=$(dirname "$wine")/wineserver
    [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
    [ -f "$windowsDir/show/sync_scene.exe" ] ||
      { echo "sync_meter: no $windowsDir/show/sync_scene.exe (after scripts/windows.sh: cmake --build $windowsDir/show --target sync_scene)" >&2; exit 1; } ;;
  *) echo "sync_meter: --driver is pulseaudio, pipewire, alsa, dsp, wasapi, directsound, winmm or dummy" >&2; exit 2 ;;
esac
[ -z "$show" ] || [ -x "$show" ] || { echo "sync_meter: $show is not a program" >&2; exit 1; }
[ -z "$show" ] || [ "$driver" = pulseaudio ] || { echo "sync_meter: --show plays through pulseaudio only" >&2; exit 2; }
[ "$keys" = 0 ] || [ -n "$show" ] || { echo "sync_meter: --keys is for --show" >&2; exit 2; }
[ "$keys" = 0 ] || command -v xdotool >/dev/null || { echo "sync_meter: --keys needs xdotool" >&2; exit 1; }
for program in sync_scene sync_probe; do
  [ -x "$build/$program" ] || { echo "sync_meter: $build/$program is not built (cmake --build $build --target $program)" >&2; exit 1; }
done

cueMs=640
sceneSeconds=22  # the cue module's 20.5 s and the scene's last second
screen=1280x720x24
if [ -n "$show" ]; then
  screen=640x480x24
  cuts=$("$build/sync_scene" --cuts "$(dirname "$show")/data/korvi.ac" 4 6 7 8 2>/dev/null ||
         "$build/sync_scene" --cuts "$build/data/korvi.ac" 4 6 7 8)
  lastCutMs=${cuts##*:}
fi
dir=$(mktemp -d)
pids=()
cleanup() {
  meter_stop_pids
  [ -n "${wineserver:-}" ] && WINEPREFIX=$dir/wine "$wineserver" -k 2>/dev/null
  pulse_server_stop
  pipewire_server_stop
  rm -rf "$dir"
}
source scripts/pulse_server.sh
source bench/meter_common.sh
source scripts/pipewire_server.sh
trap cleanup EXIT

# meter_keys PID: the viewer's script of keys to the show's window, each at its time after the
# show was started (its start-up takes a few seconds, so the song stands about 2 s behind):
# Space at 14 s and again at 16 s (a pause of 2 s in scene 1, past the song's first 10 s that
# the probe finds its start by), Right at 22 s (from order 2 to the start of order 3) and Left
# at 27 s (back to the start of order 3, more than 1.5 s after the Right, so not the order
# before). A line per key, with its time.
meter_keys() {
  local pid=$1 start win _ at key
  start=$(date +%s.%N)
  for _ in $(seq 200); do
    win=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "keys: no window of the show"; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  for at_key in 14:space 16:space 22:Right 27:Left; do
    at=${at_key%%:*} key=${at_key#*:}
    sleep "$(awk -v s="$start" -v a="$at" -v n="$(date +%s.%N)" 'BEGIN { d = s + a - n; printf "%.3f", (d > 0 ? d : 0) }')"
    xdotool key --window "$win" "$key" 2>/dev/null || xdotool key "$key"
    echo "key: $key at $(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }') s"
  done
}
if [ -n "$show" ]; then
  meter_reference sync_meter
fi
trap 'exit 130' INT TERM
if [ "$server" = pipewire ]; then
  pipewire_server_start "$dir/pipewire"
else
  pulse_server_start "$dir/pulse"
fi

meter_start_x "$screen" "$dir/xvfb.log"

if [ -n "${wine:-}" ]; then
  # A Wine prefix of its own, made before the runs (Wine's first start takes a while) and its
  # server kept running between them. Wine's PulseAudio driver finds the server through
  # PULSE_SERVER and keeps state in HOME and XDG_RUNTIME_DIR, given fresh ones.
  export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$dir/wine-home" "$dir/wine-runtime"
  chmod 700 "$dir/wine-runtime"
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  HOME=$dir/wine-home XDG_RUNTIME_DIR=$dir/wine-runtime "$wine" wineboot -i >"$dir/wineboot.log" 2>&1 ||
    { echo "sync_meter: Wine could not make its prefix"; cat "$dir/wineboot.log"; exit 1; }
fi

[ "$hog" = 0 ] || meter_start_hog

deviceFigures=() biasFigures=()
for run in $(seq "$runs"); do
  pipe=()
  env=(SDL_AUDIODRIVER="$driver")
  scene=("$build/sync_scene")
  startSeconds=0
  case $driver in
    alsa) env+=(AUDIODEV=pulse) ;;
    dsp) env+=(LD_PRELOAD="$pulsedsp") ;;
    wasapi|directsound|winmm)
      env+=(HOME="$dir/wine-home" XDG_RUNTIME_DIR="$dir/wine-runtime")
      scene=("$wine" "$windowsDir/show/sync_scene.exe")
      startSeconds=4 ;;  # Wine's start, before the scene's first frame
  esac
  if [ "$driver" = dummy ]; then
    rm -f "$dir/sound.pipe"
    mkfifo "$dir/sound.pipe"
    pipe=("$dir/sound.pipe")
    env=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sound.pipe")
  fi
  [ -n "$offset" ] && env+=(SHOW_SYNC_TEST_OFFSET_MS="$offset")

  # The control: 20 clicks and flips of its own, through the same sound path, screen and probe.
  meter_control sync_meter "${pipe[@]}"

  if [ -n "$show" ]; then
    # The real show, stopped a few seconds after its last cut (with --keys, after the time the
    # pause and the seeks took or gave back).
    recordSeconds=$(awk -v l="$lastCutMs" -v k="$keys" 'BEGIN { printf "%d", l / 1000 + 4 + 12 * k }')
    follow=()
    [ "$keys" = 0 ] || follow=(--follow)
    # shellcheck disable=SC2086
    "$build/sync_probe" show "$recordSeconds" "$dir/reference.f32" "${follow[@]}" $cuts >"$dir/probe.txt" 2>&1 &
    probe=$!
    sleep 0.5
    rm -f "$dir/frames.txt"
    env "${env[@]}" SHOW_SYNC_TEST_MARK=1 SHOW_FRAME_LOG="$dir/frames.txt" "$show" --stats "${showArgs[@]}" >"$dir/scene.txt" 2>&1 &
    showPid=$!
    keyPid=""
    if [ "$keys" = 1 ]; then
      meter_keys "$showPid" >"$dir/keys.txt" 2>&1 &
      keyPid=$!
    fi
    wait "$probe" || true
    [ -z "$keyPid" ] || { wait "$keyPid" || true; cat "$dir/keys.txt"; }
    kill "$showPid" 2>/dev/null || true
    wait "$showPid" 2>/dev/null || true
    load=$(uptime | sed 's/.*load average: //')
    control="chain bias ${bias} ms (control, $(field cues <"$dir/control.txt") clicks, spread $(field spread_ms <"$dir/control.txt") ms)"
    echo "run $run: $show${showArgs[*]:+ ${showArgs[*]}}, $control$([ "$hog" = 1 ] && echo ", CPU hog")$([ "$keys" = 1 ] && echo ", keys"), load average $load"
    sed -n 's/^cut at order \([0-9]*\).*picture \([-+0-9.]*\) ms$/\1 \2/p' "$dir/probe.txt" |
      awk -v b="$bias" '{ printf "cut: order=%d picture_ms=%+.1f\n", $1, $2 - b }' | tee "$dir/cuts.txt"
    grep 'no picture change\|^mark changes\|^song found\|^order at\|^sound clock' "$dir/probe.txt" || true
    n=$(wc -l <"$dir/cuts.txt")
    [ "$n" -gt 0 ] || { echo "sync_meter: no cut was seen"; cat "$dir/probe.txt" "$dir/scene.txt"; exit 1; }
    median=$(sed 's/.*picture_ms=//' "$dir/cuts.txt" | median_of)
    worst=$(sed 's/.*picture_ms=//' "$dir/cuts.txt" | awk '{ a = $1 < 0 ? -$1 : $1; if (a >= w) { w = a; v = $1 } } END { printf "%+.1f", v }')
    echo "cuts: median_ms=$median worst_ms=$worst cuts=$n driver=$driver"
    # What each scene's first frame cost against the frames after it, from the show's frame log
    # (a build that writes none prints nothing here).
    if [ -n "${SYNC_METER_KEEP:-}" ]; then
      mkdir -p "$SYNC_METER_KEEP"
      cp "$dir/probe.txt" "$SYNC_METER_KEEP/probe-$run.txt"
      cp "$dir/scene.txt" "$SYNC_METER_KEEP/scene-$run.txt"
      [ ! -f "$dir/frames.txt" ] || cp "$dir/frames.txt" "$SYNC_METER_KEEP/frames-$run.txt"
    fi
    if [ -s "$dir/frames.txt" ]; then
      meter_first_frames "$dir/frames.txt"
    fi
    continue
  fi
  "$build/sync_probe" record $((sceneSeconds + 4 + startSeconds)) "$cueMs" "${pipe[@]}" >"$dir/probe.txt" 2>&1 &
  probe=$!
  sleep 0.5
  env "${env[@]}" "${scene[@]}" >"$dir/scene.txt" 2>&1 &
  scenePid=$!
  wait "$probe" || true
  # The scene ends a moment before the probe. One whose sound will not close (SDL's OSS driver on
  # PulseAudio's emulation: its audio thread stays blocked in a write to the emulation, and
  # stopping the device waits for it) has printed its figures by then, and is ended.
  for _ in $(seq 100); do kill -0 "$scenePid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$scenePid" 2>/dev/null && grep -q '^frames=' "$dir/scene.txt"; then
    echo "run $run: the scene's sound did not close after its last frame; the scene was ended"
    kill -9 "$scenePid" 2>/dev/null || true
  fi
  sceneStatus=0
  wait "$scenePid" || sceneStatus=$?
  [ "$sceneStatus" -eq 0 ] || grep -q '^frames=' "$dir/scene.txt" ||
    { echo "sync_meter: sync_scene failed"; cat "$dir/scene.txt"; exit 1; }
  grep '^cue at' "$dir/probe.txt" || true
  median=$(field median_ms <"$dir/probe.txt")
  [ -n "$median" ] && [ "$median" != nan ] || { echo "sync_meter: no cue was seen"; cat "$dir/probe.txt" "$dir/scene.txt"; exit 1; }
  spread=$(field spread_ms <"$dir/probe.txt")
  cues=$(field cues <"$dir/probe.txt")
  dropout=$(field dropout_ms <"$dir/probe.txt")
  frame=$(field frame_ms <"$dir/scene.txt")
  corrected=$(awk -v m="$median" -v b="$bias" 'BEGIN { printf "%.1f", m - b }')
  # The control's flips are timed by a thread of its own: on a machine too busy to wake it on
  # time its reading spreads and the bias it gives is not to be trusted.
  if awk -v s="$(field spread_ms <"$dir/control.txt")" 'BEGIN { exit !(s > 10) }'; then
    echo "run $run: the control spread over 10 ms (the machine held its flips back); repeat this run"
  fi
  echo "run $run: raw median ${median} ms, chain bias ${bias} ms (control, $(field cues <"$dir/control.txt") clicks, spread $(field spread_ms <"$dir/control.txt") ms)${offset:+, offset ${offset} ms}$([ "$hog" = 1 ] && echo ", CPU hog")"
  echo "sync: median_ms=$corrected spread_ms=$spread frame_ms=$frame cues=$cues dropout_ms=$dropout driver=$driver"
  sound=$(grep '^sound:' "$dir/scene.txt" | tr -d '\r' || true)
  echo "$sound"
  allowed=$(field latency_ms <<<"$sound")
  model=$(field model_ms <<<"$sound")
  server=$(awk -v b="$(field server_buffer_ms <<<"$sound")" -v s="$(field server_sink_ms <<<"$sound")" 'BEGIN { printf "%.1f", b + s }')
  device=$(awk -v m="$allowed" -v c="$corrected" 'BEGIN { printf "%.1f", m - c }')
  echo "latency: driver=$(field driver <<<"$sound") buffer_frames=$(field buffer_frames <<<"$sound") allowed_ms=$allowed model_ms=${model:-$allowed} server_ms=$server device_ms=$device load=$(uptime | sed 's/.*load average: //; s/,.*//')"
  deviceFigures+=("$device") biasFigures+=("$bias")
done
if [ -z "$show" ]; then
  echo "device latency over $runs runs: device_ms=$(IFS=,; echo "${deviceFigures[*]}") bias_ms=$(IFS=,; echo "${biasFigures[*]}") median_ms=$(printf '%s\n' "${deviceFigures[@]}" | median_of) driver=$driver"
fi
