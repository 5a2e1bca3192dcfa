#!/usr/bin/env bash
# Builds the show and makes its Debian package with CPack: build/show_VERSION_ARCH.deb, holding
# show, capture and arc in /usr/bin and the data in /usr/share/show. Install it with
#   sudo apt install ./build/show_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
build_dir=${SHOW_BUILD_DIR:-build}
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/*.deb
