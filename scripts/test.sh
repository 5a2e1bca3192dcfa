#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Tests that need an X server get a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd "${SHOW_BUILD_DIR:-build}"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
xvfb-run -a -s "-screen 0 1280x720x24" ctest --output-on-failure -j "$(nproc)" "$@"
