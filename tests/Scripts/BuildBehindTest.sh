#!/usr/bin/env bash
# A build behind the tests runs at idle priority until it is awaited, then at
# normal priority whole: its own shell, which starts its next step; a
# compiler already running, in a process group of its own as ninja starts
# them; and a compiler that ninja starts after. A fake build stands for the
# real one: each of its processes waits for its own move, for a while, and
# writes the class it ran in then. Skipped (77) where this user may not raise
# a process from the idle class.
set -euo pipefail
source "$(dirname "$0")/../../scripts/build-behind.sh"

if ! (chrt --idle --pid 0 "$BASHPID" && chrt --other --pid 0 "$BASHPID") 2>/dev/null; then
  echo "this user may not raise a process from the idle class"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The class of the calling shell, from its /proc entry: SCHED_IDLE is 5.
# Its name holds no space: the policy is the 41st field.
class() {
  local fields
  read -r -a fields <"/proc/$BASHPID/stat"
  if [[ ${fields[40]} == 5 ]]; then echo idle; else echo normal; fi
}
# Writes to FILE the calling shell's class once it is normal, or after a minute.
write_class_once_moved() {
  local file=$1
  until [[ $(class) == normal ]] || ((SECONDS > 60)); do sleep 0.05; done
  class >"$file"
}
export -f class write_class_once_moved

# shellcheck disable=SC2016 # expanded by the shells it starts
fake_build() {
  class >"$dir/started"
  setsid bash -c 'echo $$ >"$0/running.pid"; write_class_once_moved "$0/running"' "$dir" &
  # Ninja: starts a compiler once it is moved.
  bash -c 'echo $$ >"$0/ninja.pid"; write_class_once_moved /dev/null; bash -c "class" >"$0/started after"' "$dir"
  wait
  # The build's next step.
  bash -c 'class' >"$dir/next step"
}

build_behind "$dir/log" fake_build
# The tests run until the build and its compiler have started.
for ((i = 0; i < 600; i++)); do
  [[ -s $dir/running.pid && -s $dir/ninja.pid ]] && break
  sleep 0.1
done
await_build >/dev/null

failed=0
for each in started running "started after" "next step"; do
  read -r ran <"$dir/$each" || ran="nothing written"
  expected=normal
  [[ $each == started ]] && expected=idle
  if [[ $ran != "$expected" ]]; then
    echo "the build's $each: $ran, not $expected"
    failed=1
  fi
done
exit "$failed"
