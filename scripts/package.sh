#!/usr/bin/env bash
# Builds the show and makes its Debian package with CPack: build/zolda-qvx_VERSION_ARCH.deb,
# holding zolda-qvx, zolda-qvx-capture and zolda-qvx-arc in /usr/bin, the data in
# /usr/share/zolda-qvx, and the menu entry, icons,
# AppStream metadata and manual pages. Install it with
#   sudo apt install ./build/zolda-qvx_*.deb
# Every date in it is the last commit's (SOURCE_DATE_EPOCH, unless set already): two builds of
# one commit from clean folders give the same bytes (scripts/reproducible.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
source scripts/install_packages.sh
install_packages package help2man dpkg-dev
bash scripts/setup.sh play
build_dir=${SHOW_BUILD_DIR:-build}
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/*.deb
