#!/usr/bin/env bash
# Sets up, builds and plays the show. With no display it plays under a virtual X server
# (Xvfb), which shows nothing on a screen but runs the whole show to its end; it says so, and
# how to render the show to a video instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
# The show finds its data beside it (build/data); arguments go to it (./scripts/play.sh --window).
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/show "$@"
fi
cat >&2 <<'EOF'
play: no display found. The show plays on a virtual screen (Xvfb): nothing will be seen, and
      it is heard only if this machine has a sound device. To watch it, render it to a video:
        build/capture -o show.mp4          (the whole show; build/capture --help for more)
EOF
exec xvfb-run -a -s "-screen 0 1280x720x24" build/show "$@"
