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

# Waits up to 10 s until `command...` succeeds, or fails naming the service.
wait_for() {
  local name=$1 pid=$2
  shift 2
  for _ in $(seq 100); do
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

start_pulse
"$@"
