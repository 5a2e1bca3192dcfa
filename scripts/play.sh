#!/usr/bin/env bash
# Sets up, builds and plays the show. With no display it plays under a virtual X server
# (Xvfb), which shows nothing on a screen but runs the whole show to its end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
# The show finds its data beside it (build/data); arguments go to it (./scripts/play.sh --window).
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/show "$@"
fi
echo "play: no display found; playing under Xvfb (a virtual screen: you will hear it, not see it)"
exec xvfb-run -a -s "-screen 0 1280x720x24" build/show "$@"
