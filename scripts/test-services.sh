#!/usr/bin/env bash
# Starts the private services the tests talk to, exports their addresses,
# runs the given command and then stops what it started, by process id:
#
#     scripts/test-services.sh ctest --output-on-failure
#
# Each service is one function that starts it in the background, adds its
# process id to `pids`, waits until it answers and exports its address.
# Tests that change a service's global state start one of their own from the
# same command line (tests/Support), through the daemon forms below:
#
#     scripts/test-services.sh --pulse-daemon FOLDER    PulseAudio in the foreground
#     scripts/test-services.sh --xvfb-daemon FD [SCREEN] Xvfb, its display number written to FD
#     scripts/test-services.sh --session-bus-daemon FOLDER       a session bus at FOLDER/bus
#     scripts/test-services.sh --pipewire-daemon FOLDER BUS      PipeWire, its socket in FOLDER
#     scripts/test-services.sh --wireplumber-daemon FOLDER BUS   WirePlumber for that PipeWire
set -euo pipefail

# PulseAudio in the foreground, its socket (FOLDER/native), state and
# runtime files in FOLDER: a null sink stands for the computer's sound
# ("nullsink"), a 440 Hz sine source for the microphone ("mic"); both are the
# defaults. As root outside --system mode the daemon only warns ("not
# intended to be run as root") once HOME and the XDG folders are its own
# folder; without a pid file several daemons run side by side.
pulse_daemon() {
  local dir=$1
  printf 'set-default-sink nullsink\nset-default-source mic\n' >"$dir/defaults.pa"
  HOME=$dir XDG_CONFIG_HOME=$dir XDG_RUNTIME_DIR=$dir exec pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --log-target=stderr \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=nullsink" \
    -L "module-sine-source source_name=mic frequency=440" \
    -F "$dir/defaults.pa"
}

if [ "${1:-}" = "--pulse-daemon" ]; then
  pulse_daemon "$2"
fi

# Xvfb on a display number no one uses, written to descriptor FD: one
# screen (2560x1600x24 unless SCREEN says) with Composite and MIT-SHM, no
# window manager.
xvfb_daemon() {
  exec Xvfb -displayfd "$1" -screen 0 "${2:-2560x1600x24}" +extension Composite +extension MIT-SHM -nolisten tcp -noreset
}

# A session bus at FOLDER/bus that lets everyone talk and own names, and
# starts no service: a fake of a service is never raced by the real one.
session_bus_daemon() {
  local dir=$1
  cat >"$dir/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  exec dbus-daemon --nofork --nopidfile --config-file="$dir/session.conf"
}

# PipeWire or WirePlumber (PROGRAM) with FOLDER as its runtime folder (the
# socket FOLDER/pipewire-0), on the session bus BUS. WirePlumber links the
# streams to the nodes they ask for: without it no picture flows. Both run as
# root without a display.
pipewire_daemon() {
  XDG_RUNTIME_DIR=$2 DBUS_SESSION_BUS_ADDRESS=$3 exec "$1"
}

case "${1:-}" in
  --xvfb-daemon) xvfb_daemon "$2" "${3:-}" ;;
  --session-bus-daemon) session_bus_daemon "$2" ;;
  --pipewire-daemon) pipewire_daemon pipewire "$2" "$3" ;;
  --wireplumber-daemon) pipewire_daemon wireplumber "$2" "$3" ;;
esac

folder=$(mktemp -d "${TMPDIR:-/tmp}/ruvel-services-XXXXXX")
pids=()
stop_services() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$folder"
}
trap stop_services EXIT

# Waits up to 60 s until `command...` succeeds, or fails naming the service:
# on two cores that a build keeps busy, a service can take over 10 s to start.
wait_for() {
  local name=$1 pid=$2
  shift 2
  for _ in $(seq 600); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "test-services: $name did not start" >&2
  return 1
}

start_pulse() {
  local dir=$folder/pulse
  mkdir -m 700 "$dir"
  pulse_daemon "$dir" 2>"$dir/log" &
  pids+=($!)
  export PULSE_SERVER=unix:$dir/native
  wait_for PulseAudio "$!" pactl info
}

start_xvfb() {
  local dir=$folder/x
  mkdir -m 700 "$dir"
  xvfb_daemon 3 3>"$dir/display" 2>"$dir/log" &
  pids+=($!)
  wait_for Xvfb "$!" grep -q . "$dir/display"
  export DISPLAY=:$(head -n 1 "$dir/display")
}

# The bus of the shared PipeWire, not exported: a PulseAudio daemon that
# sees a session bus takes it to tell whether another one runs, and the
# tests run several side by side.
start_session_bus() {
  local dir=$folder/bus
  mkdir -m 700 "$dir"
  session_bus_daemon "$dir" 2>"$dir/log" &
  pids+=($!)
  wait_for "the session bus" "$!" test -S "$dir/bus"
  session_bus=unix:path=$dir/bus
}

# WirePlumber has joined once it made its "default" metadata.
wireplumber_joined() {
  PIPEWIRE_RUNTIME_DIR=$1 pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"'
}

start_pipewire() {
  local dir=$folder/pipewire
  mkdir -m 700 "$dir"
  pipewire_daemon pipewire "$dir" "$session_bus" 2>"$dir/log" &
  pids+=($!)
  wait_for PipeWire "$!" test -S "$dir/pipewire-0"
  pipewire_daemon wireplumber "$dir" "$session_bus" 2>"$dir/wireplumber.log" &
  pids+=($!)
  wait_for WirePlumber "$!" wireplumber_joined "$dir"
  export PIPEWIRE_RUNTIME_DIR=$dir
}

start_pulse
start_xvfb
start_session_bus
start_pipewire
"$@"
