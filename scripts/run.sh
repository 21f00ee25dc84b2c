#!/usr/bin/env bash
# Builds the program optimised (g++, no tests or benchmarks) in build-release
# beside the sources, after installing what is missing, and starts it with the
# given arguments. It needs a desktop session to show its tray icon and windows.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: Ruvel needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DRUVEL_SANITIZER=none \
  -DRUVEL_BUILD_TESTS=OFF -DRUVEL_BUILD_BENCH=OFF
cmake --build build-release --target ruvel
exec build-release/app/ruvel "$@"
