#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Ruvel needs.
set -euo pipefail

packages=(
  # toolchain; the sanitizer builds need clang's runtimes, which apt only recommends; lld links faster
  g++ clang libclang-rt-14-dev lld cmake ninja-build pkg-config git
  # llvm-symbolizer: LeakSanitizer names a leak's frames with it, and its rules match those names
  llvm
  # the check of co_await positions: clang-query judges the syntax tree clang parses
  python3 clang-tools-14
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libsystemd-dev nlohmann-json3-dev libicu-dev libssl-dev libcurl4-openssl-dev
  libopus-dev libsoxr-dev libfmt-dev
  libsimdjson-dev
  # on-device speech engine: its libraries come through npm (below); stand-in models, reference decoder
  libswresample-dev python3-onnx ffmpeg
  # independent readers and reference tools used by tests and benchmarks
  libavformat-dev libavcodec-dev libavutil-dev opus-tools curl coreutils
  # audio capture; the tests' private sound server and its tools
  libpulse-dev pulseaudio pulseaudio-utils
  # locale sources, from which a test generates a locale with a decimal comma
  locales
  # screen capture (the X server; PipeWire with the desktop portal); the tests' X server, session bus and PipeWire
  libxcb1-dev libxcb-shm0-dev libxcb-composite0-dev libxcb-randr0-dev libswscale-dev libpipewire-0.3-dev
  # the movie's encoder, whose tables the movie writer frees
  libx265-dev
  xvfb dbus-daemon pipewire pipewire-bin wireplumber
  # the application: Qt (with its offscreen and xcb platforms, and QtDBus), fixed fonts for
  # the widget tests, xdg-open behind the opening of addresses and folders;
  # QtMultimedia's library carries both its FFmpeg and its GStreamer backend
  qt6-base-dev fonts-dejavu-core xdg-utils qt6-multimedia-dev
  # fontconfig, which the application reads on a thread of its own at start
  libfontconfig-dev
  # gio, the desktop's launcher, which judges the autostart entry in a test
  libglib2.0-bin
  # the browser of the end-to-end walk's sign-in (headless)
  chromium
  # the CPU load beside which scripts/load-tests.sh runs the tests
  stress-ng
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's npm package conflicts with a Node.js that brings its own npm, so
# the package is only wanted where no npm command exists.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
