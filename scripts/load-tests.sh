#!/usr/bin/env bash
# Runs the tests of a built folder for ROUNDS rounds on two cores that a CPU
# load keeps busy, as on a loaded machine of CI, and names each case that
# failed at least once, with its program, round and log:
#
#     scripts/load-tests.sh BUILD-FOLDER ROUNDS [CORES] [CTEST-SELECTION...]
#     scripts/load-tests.sh build-test 10
#     scripts/load-tests.sh build-release 20 4,5 -L app
#     scripts/load-tests.sh build-test 50 6,7 -R '^DetailEndToEnd$'
#
# CORES (default: the machine's last two) are given to taskset: the tests,
# the private services they talk to and `stress-ng --cpu N` (one worker a
# core) all run on them, so a test's threads wait their turn as they do there.
# Each round is one ctest run under the private services, as scripts/test.sh
# runs it: two tests a core, then those labelled "realtime" one a core; the
# arguments after CORES choose the tests as they would for ctest. The end-to-end
# walk (label e2e) and the programs not built are left out. Logs are in
# <folder>/load/<round>/. A case that waits for another state than the one it
# asserts, or for a fixed time, passes on an idle machine and fails here now
# and then. Not a step of test.sh: a round takes as long as the whole suite.
set -euo pipefail

if [ $# -lt 2 ] || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 BUILD-FOLDER ROUNDS [CORES] [CTEST-SELECTION...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
rounds=$2
shift 2
cores=$(($(nproc --all) - 2)),$(($(nproc --all) - 1))
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9][0-9,-]*$ ]]; then
  cores=$1
  shift
fi
selection=("$@")
scripts=$(cd "$(dirname "$0")" && pwd)
count=$(taskset -c "$cores" nproc)
logs=$build/load
rm -rf "$logs"
mkdir -p "$logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The load runs until the script ends, however it ends; stress-ng stops its
# workers when it is told to stop.
load=
stop_load() {
  if [ -n "$load" ]; then
    kill -TERM "$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
    load=
  fi
}
report() {
  stop_load
  python3 "$scripts/load-report.py" "$build" "$logs" "$cores"
}
trap 'stop_load' EXIT
trap 'report; trap - EXIT; exit 130' INT TERM

stress-ng --cpu "$count" --taskset "$cores" --quiet &
load=$!

# One round: every chosen test once, each in the private services' reach.
run_round() {
  local folder=$logs/$1
  mkdir -p "$folder"
  # shellcheck disable=SC2016 # expanded by the shell that the services run
  (cd "$build" && taskset -c "$cores" "$scripts/test-services.sh" bash -c '
      folder=$1 count=$2
      shift 2
      ctest "$@" -j "$((2 * count))" -LE "^(realtime|e2e)$" --output-junit "$folder/tests.xml"
      ctest "$@" -j "$count" -L "^realtime$" --output-junit "$folder/realtime.xml"
    ' round "$folder" "$count" --timeout 600 --test-output-size-failed 4000000 -E '_NOT_BUILT$' "${selection[@]}") \
    >"$folder/ctest.log" 2>&1 || true
  local failed
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$folder/ctest.log" | tr '\n' ' ')
  echo "round $1 failed: ${failed:-none}"
}
for ((round = 1; round <= rounds; round++)); do
  run_round "$round"
done
report
