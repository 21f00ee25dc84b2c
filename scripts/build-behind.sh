# shellcheck shell=bash
# A build behind the tests, sourced by test.sh. While one build's tests run,
# the next build compiles at idle priority: it takes only the processor time
# the tests leave while they wait on servers, devices and timers, and a test's
# thread that wakes takes the processor from it at once. It runs in a process
# group of its own, which a failed run stops whole; its output is shown when it
# is awaited.
#
#     build_behind LOG COMMAND...   starts COMMAND behind the tests
#     await_build                   waits for it at normal priority, shows LOG
#
# Once the tests end, nothing else needs the processors: beside a CPU load of
# another user's, an idle build would get almost none of them. Moving the
# build back needs root or CAP_SYS_NICE (CI runs as root); without, it ends
# at idle priority.

build_behind() {
  local log=$1
  shift
  set -m
  (
    chrt --idle --pid 0 "$BASHPID" || echo "the build runs at normal priority"
    "$@"
  ) >"$log" 2>&1 &
  set +m
  behind=$!
  behind_log=$log
}

# The processes under PID that run at idle priority: ninja starts each
# compiler in a process group of its own, so the group does not hold them.
idle_under() {
  ps -e -o pid=,ppid=,cls= | awk -v root="$1" '
    { parent[$1] = $2; class[$1] = $3 }
    END {
      for (pid in parent) {
        up = pid
        for (steps = 0; up != root && up in parent && steps < 1000; steps++) up = parent[up]
        if (up == root && class[pid] == "IDL") print pid
      }
    }'
}

# Moves the build under PID to the normal class, its threads included. A
# child takes its parent's class when it starts: once ninja and the shells
# above it are moved, every compiler they start is normal. Those started
# while a pass ran are found by the next one, until a pass finds none.
normal_priority() {
  local root=$1 pass pid idle
  for ((pass = 0; pass < 20; pass++)); do
    idle=$(idle_under "$root")
    [[ -z $idle ]] && return 0
    for pid in $idle; do
      # One may have ended since the listing; a refusal is told once, below.
      chrt --other --all-tasks --pid 0 "$pid" 2>/dev/null || true
    done
  done
  echo "the build goes on at idle priority: this user may not raise it" >&2
}

await_build() {
  local status=0
  normal_priority "$behind"
  wait "$behind" || status=$?
  # Awaited, its id may go to another process: the exit trap must not stop it.
  behind=
  cat "$behind_log"
  return "$status"
}
