#!/usr/bin/env bash
# Installs what is missing, then builds with warnings as errors and tests:
#   1. every test under AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the tests labelled "threads" under ThreadSanitizer (its own build);
#   3. the optimised build that run.sh makes (scripts/optimised.sh): the
#      program, the application's tests and the end-to-end walk, which run
#      against it, and the benchmarks, each then run once, briefly and at a
#      small size, so that they keep compiling and none crashes.
# The sanitizer builds use clang++: it compiles instrumented code about twice
# as fast as g++, whose sanitizer builds took most of the run's time. Between
# them the two compilers see all the code; the program people build and run is
# the optimised one, and it is tested as built.
# A sanitizer report fails the run. RUVEL_TEST_BUILD_DIR names the first build
# folder; the others take its name with a suffix.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${RUVEL_TEST_BUILD_DIR:-build-test}
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DRUVEL_WERROR=ON "$@"
}
# The sanitizer builds compile unoptimised with line tables only: about half
# the build time of -O2 -g, and a report still names files and lines. The
# optimised benchmark build keeps the warnings that need the optimiser.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1")
# The tests run beside the private services they talk to (a sound server, ...),
# `jobs` a core: many wait on servers, devices and timers, and one a core left
# the cores idle a third of the time. The tests labelled "realtime" record for
# a while and count the frames and samples that arrived: they run afterwards,
# one a core among themselves, in both sanitizer builds, since a crowd of busy
# tests starved them.
services=$PWD/scripts/test-services.sh
# A failed run ends with what failed once more, where a reader of a long
# log's end finds it: each failed program and case, then each case's failed
# assertion with the values it printed, a sanitizer's report head or an
# abort. The whole output of each failed program is above it.
run_ctest() {
  local out status=0
  out=$(mktemp)
  "$services" ctest --output-on-failure --timeout 600 "$@" 2>&1 | tee "$out" || status=$?
  if ((status != 0)); then
    echo "---- what failed (the whole output is above) ----"
    grep -E '\*\*\*[A-Za-z]|^\[  FAILED  \] .*\([0-9]+ ms\)$' "$out" | head -n 20 || true
    grep -E -A4 ': Failure$|ERROR: [A-Za-z]+Sanitizer|Assertion .* failed|terminate called' "$out" | head -n 40 || true
  fi
  rm -f "$out"
  return "$status"
}
run_tests() {
  local dir=$1 jobs=$2
  shift 2
  (cd "$dir" && run_ctest -j "$((jobs * $(nproc)))" -LE realtime "$@" && run_ctest -j "$(nproc)" -L realtime)
}

# The compilers allocate in large blocks: on transparent huge pages they
# spend a tenth less time, most of it on page faults and TLB misses. Only the
# builds get the setting; the tests run the program as it is.
compile() { GLIBC_TUNABLES=glibc.malloc.hugetlb=1 cmake --build "$@"; }
# The next build compiles behind a build's tests, at idle priority until they
# end (scripts/build-behind.sh).
source scripts/build-behind.sh
trap 'if [[ -n ${behind:-} ]]; then kill -- "-$behind" 2>/dev/null || true; fi' EXIT

configure "$build" "${sanitized[@]}" -DCMAKE_CXX_COMPILER=clang++ -DRUVEL_SANITIZER=address -DRUVEL_BUILD_BENCH=OFF
compile "$build"

# The on-device speech engine has no threaded tests: the ThreadSanitizer build leaves it out.
# It leaves out the application too: Qt's own locks are invisible to ThreadSanitizer,
# which would report every call queued to the GUI thread.
tsan_build() {
  configure "$build-tsan" "${sanitized[@]}" -DCMAKE_CXX_COMPILER=clang++ -DRUVEL_SANITIZER=thread \
    -DRUVEL_BUILD_BENCH=OFF -DRUVEL_SPEECH_ENGINE=OFF -DRUVEL_APP=OFF
  compile "$build-tsan" --target ruvel_threaded_tests
}
build_behind "$build-tsan.log" tsan_build
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  run_tests "$build" 2
await_build

# The program as run.sh builds it (-Werror changes no code), with the
# application's tests and the walk, which are the tests of what people run.
source scripts/optimised.sh
release_build() {
  optimised_configure "$build-release" -DRUVEL_WERROR=ON
  compile "$build-release" --target ruvel ruvel_app_tests ruvel_benchmarks
}
build_behind "$build-release.log" release_build
# One a core: instrumented threads run several times slower.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  run_tests "$build-tsan" 1 -L threads
await_build
(cd "$build-release" && run_ctest -j "$((2 * $(nproc)))" -L '^(app|e2e)$')
# A smoke run (bench/Smoke.h): a benchmark that crashes, or whose own checks
# report an error, fails the run. One a core at a time: under a minute on two.
smoke() {
  local program=$1 log="$1.smoke.log"
  if ! RUVEL_BENCH_SMOKE=1 "$program" --benchmark_min_time=0.001 >"$log" 2>&1 || grep -q "ERROR OCCURRED" "$log"; then
    cat "$log"
    echo "benchmark failed: $program" >&2
    return 1
  fi
}
export -f smoke
printf '%s\0' "$build-release"/bench/*Bench | xargs -0 -n 1 -P "$(nproc)" bash -c 'smoke "$1"' smoke
