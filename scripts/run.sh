#!/usr/bin/env bash
# Builds the program optimised in build-release beside the sources (the
# configuration of scripts/optimised.sh, which test.sh tests), after installing
# what is missing, and starts it with the given arguments. It needs a desktop
# session to show its tray icon and windows.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: Ruvel needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set" >&2
  exit 1
fi

bash scripts/install-deps.sh
source scripts/optimised.sh
optimised_configure build-release
cmake --build build-release --target ruvel
exec build-release/app/ruvel "$@"
