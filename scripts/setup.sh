#!/usr/bin/env bash
# Installs the Debian packages the show needs (as root, or through sudo), then configures and
# builds into ./build.
#   setup.sh play   what building and playing need: the show, its tools and data, no tests
#   setup.sh        (or setup.sh test) everything: the tests, benchmarks and their tools too
# Used by play.sh, package.sh and test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}

play_packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libopenmpt-dev libgl-dev libglu1-mesa-dev libosmesa6-dev libgl1-mesa-dri
  zlib1g-dev libfreetype-dev fonts-dejavu-core
  xvfb xauth
)
test_packages=(
  libgtest-dev libgles-dev clang libclang-rt-14-dev
  xdotool x11-utils ffmpeg parallel
  pulseaudio pulseaudio-utils libpulse-dev libx11-dev
  help2man lintian appstream desktop-file-utils man-db
)
packages=("${play_packages[@]}")
parts="-DSHOW_TESTS=OFF -DSHOW_BENCH=OFF"
if [ "$mode" != play ]; then
  packages+=("${test_packages[@]}")
  parts="-DSHOW_TESTS=ON -DSHOW_BENCH=ON"
fi

source scripts/install_packages.sh
install_packages setup "${packages[@]}"

build_dir=${SHOW_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${SHOW_BUILD_TYPE:-RelWithDebInfo} $parts ${SHOW_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
