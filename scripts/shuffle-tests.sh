#!/usr/bin/env bash
# Runs every test program of a built folder whole, its suites and their
# cases in a shuffled order, once for each seed, under the private services
# and with the environment ctest gives it; three programs at a time:
#
#     scripts/shuffle-tests.sh build-release 1 2 3
#
# ctest runs each suite in a process of its own, in the order of its cases:
# a case that leans on what an earlier one did, or leaves a change behind
# it (the environment, the pointer, a library's state), passes there and
# fails here. Each run's output is in <folder>/shuffle/<program>-<seed>.log.
# The end-to-end walk, whose steps build on each other, is left out. Not a
# step of test.sh: it runs every program several times over.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD-FOLDER SEED..." >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
scripts=$(cd "$(dirname "$0")" && pwd)
logs=$build/shuffle
mkdir -p "$logs"

# One line per program: its path, then its environment, tab-separated.
programs=$(cd "$build" && ctest --show-only=json-v1 | python3 -c '
import json, sys
seen = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not any(a.startswith("--gtest_filter=") for a in command[1:]) or "e2e" in properties.get("LABELS", []):
        continue
    seen.setdefault(command[0], properties.get("ENVIRONMENT", []))
for program, environment in seen.items():
    print("\t".join([program] + environment))
')

# Runs PROGRAM with SEED; prints "passed" or "failed" with the two.
run_one() {
  local line=$1 seed=$2 program environment
  IFS=$'\t' read -r -a environment <<<"$line"
  program=${environment[0]}
  environment=("${environment[@]:1}")
  local log
  log=$logs/$(basename "$program")-$seed.log
  if (cd "$(dirname "$program")" &&
    "$scripts/test-services.sh" env "${environment[@]}" "$program" --gtest_shuffle --gtest_random_seed="$seed") \
    >"$log" 2>&1; then
    echo "passed $(basename "$program") $seed"
  else
    echo "failed $(basename "$program") $seed: $log"
  fi
}
export -f run_one
export logs scripts

# shellcheck disable=SC2016 # the child shell expands run_one's arguments
results=$(for seed in "$@"; do
  while IFS= read -r line; do printf '%s\0%s\0' "$line" "$seed"; done <<<"$programs"
done | xargs -0 -n 2 -P 3 bash -c 'run_one "$@"' run_one)
grep '^failed' <<<"$results" || true
passed=$(grep -c '^passed' <<<"$results" || true)
failed=$(grep -c '^failed' <<<"$results" || true)
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
