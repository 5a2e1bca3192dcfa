#!/usr/bin/env bash
# A private PipeWire server for the sync meter: Debian's PipeWire with one null sink ("showsink",
# 44.1 kHz stereo, the graph's only rate, so nothing is resampled), its session manager
# (WirePlumber, which links a new stream to the default sink) and its PulseAudio server
# (PipeWire's own module for the PulseAudio protocol, run as a client of it as pipewire-pulse
# would be; through it the meter records the sink's monitor "showsink.monitor" and plays its
# control), with a bus, runtime folder and home of their own: no system service and no session
# of the machine is touched. Debian's pipewire-pulse package is not needed (it would take the
# place of the pulseaudio package, which the tests need). Source this file, then
#   pipewire_server_start DIR   starts it in DIR; exports XDG_RUNTIME_DIR (where PipeWire's
#                               clients find its socket), PULSE_SERVER and PIPEWIRE_SERVER_PIDS
#   pipewire_server_stop        stops it and waits for it
# The caller sets a trap that calls pipewire_server_stop, so the server ends however the run
# ends.

pipewire_server_start() {
  local dir=$1 program
  for program in pipewire wireplumber dbus-daemon pactl; do
    command -v "$program" >/dev/null || {
      echo "pipewire_server: no $program (apt-get install pipewire wireplumber dbus pulseaudio-utils)" >&2
      return 1
    }
  done
  mkdir -p "$dir/runtime" "$dir/home/.config/pipewire/pipewire.conf.d"
  chmod 700 "$dir/runtime"
  cat >"$dir/home/.config/pipewire/pipewire.conf.d/showsink.conf" <<'CONF'
context.properties = {
    default.clock.rate          = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "showsink"
            node.description = "show null sink"
            media.class      = "Audio/Sink"
            audio.position   = "FL,FR"
            audio.rate       = 44100
            object.linger    = true
            monitor.channel-volumes = true
        }
    }
]
CONF
  cat >"$dir/pulse.conf" <<'CONF'
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:native" ]
}
CONF
  export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir/runtime
  # WirePlumber will not run without a session bus: a private one.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/runtime/bus
  PIPEWIRE_SERVER_PIDS=""
  dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.log" 2>&1 &
  PIPEWIRE_SERVER_PIDS="$!"
  local _
  for _ in $(seq 50); do [ -S "$dir/runtime/bus" ] && break; sleep 0.1; done
  pipewire >"$dir/pipewire.log" 2>&1 &
  PIPEWIRE_SERVER_PIDS="$! $PIPEWIRE_SERVER_PIDS"
  for _ in $(seq 50); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.1; done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  PIPEWIRE_SERVER_PIDS="$! $PIPEWIRE_SERVER_PIDS"
  pipewire -c "$dir/pulse.conf" >"$dir/pipewire-pulse.log" 2>&1 &
  PIPEWIRE_SERVER_PIDS="$! $PIPEWIRE_SERVER_PIDS"
  export PIPEWIRE_SERVER_PIDS
  export PULSE_SERVER=unix:$dir/runtime/pulse/native
  # Ready once the session manager has made the null sink the default.
  for _ in $(seq 100); do
    if pactl info 2>/dev/null | grep -q '^Default Sink: showsink$'; then
      return 0
    fi
    sleep 0.1
  done
  echo "pipewire_server: the sound server did not start; its logs:" >&2
  cat "$dir"/*.log >&2 2>/dev/null || true
  pipewire_server_stop
  unset PULSE_SERVER
  return 1
}

pipewire_server_stop() {
  local p
  # The clients of the bus and the server first, then the server, then the bus.
  for p in ${PIPEWIRE_SERVER_PIDS:-}; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  PIPEWIRE_SERVER_PIDS=""
}
