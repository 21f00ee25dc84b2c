#!/usr/bin/env bash
# Installs what is missing, then builds with warnings as errors and tests:
#   1. every test under AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the tests labelled "threads" under ThreadSanitizer, built with clang++
#      (which also shows that the core and the speech engine compile with it);
#   3. the benchmarks in a plain optimised build, built but not run, so they keep compiling.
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
run_tests() {
  (cd "$1" && shift && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@")
}

configure "$build" "${sanitized[@]}" -DRUVEL_SANITIZER=address -DRUVEL_BUILD_BENCH=OFF
cmake --build "$build"
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  run_tests "$build"

# clang++ compiles the sanitized code much faster than g++ does, so
# this build is also the clang check. The speech engine has no threaded tests:
# only its library is built here, to compile it with clang++.
configure "$build-tsan" "${sanitized[@]}" -DCMAKE_CXX_COMPILER=clang++ -DRUVEL_SANITIZER=thread -DRUVEL_BUILD_BENCH=OFF
cmake --build "$build-tsan" --target ruvel_threaded_tests ruvel_speech_engine
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  run_tests "$build-tsan" -L threads

configure "$build-bench" -DCMAKE_BUILD_TYPE=Release -DRUVEL_SANITIZER=none -DRUVEL_BUILD_TESTS=OFF
cmake --build "$build-bench"
