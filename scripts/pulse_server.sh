#!/usr/bin/env bash
# A private sound server for the tests and the sync meter: Debian's PulseAudio with one null
# sink ("showsink", 44.1 kHz stereo, its monitor "showsink.monitor"), its own runtime folder and
# socket, no system service, no D-Bus, no session. Source this file, then
#   pulse_server_start DIR   starts it in DIR and exports PULSE_SERVER (and PULSE_SERVER_PID)
#   pulse_server_stop        stops it and waits for it
# The caller sets a trap that calls pulse_server_stop, so the server ends however the run ends.

pulse_server_start() {
  local dir=$1
  mkdir -p "$dir/runtime" "$dir/state"
  cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=showsink rate=44100 channels=2
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
set-default-sink showsink
PA
  # -n: none of the system's default modules (no hardware, no D-Bus, no session lookups).
  HOME=$dir PULSE_RUNTIME_PATH=$dir/runtime PULSE_STATE_PATH=$dir/state \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --log-target=file:"$dir/server.log" --log-level=warning &
  PULSE_SERVER_PID=$!
  export PULSE_SERVER_PID
  export PULSE_SERVER=unix:$dir/native
  local _
  for _ in $(seq 50); do
    if pactl info >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$PULSE_SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "pulse_server: the sound server did not start; its log:" >&2
  cat "$dir/server.log" >&2 2>/dev/null || true
  pulse_server_stop
  unset PULSE_SERVER
  return 1
}

pulse_server_stop() {
  if [ -n "${PULSE_SERVER_PID:-}" ]; then
    kill "$PULSE_SERVER_PID" 2>/dev/null || true
    wait "$PULSE_SERVER_PID" 2>/dev/null || true
    PULSE_SERVER_PID=""
  fi
}
