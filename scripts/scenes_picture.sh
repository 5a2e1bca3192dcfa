#!/usr/bin/env bash
# Draws docs/scenes.png, the README's picture of the five scenes: one still of each by
# `capture --still` from this build (build/, or SHOW_BUILD_DIR), side by side at 320×240.
#   scripts/scenes_picture.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SHOW_BUILD_DIR:-build}
out=${1:-docs/scenes.png}
[ -x "$build/capture" ] || { echo "scenes_picture: no $build/capture: run scripts/setup.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A moment in each scene: the opening titles, the streams, the lattice, the greets, the finale.
moments=(15 42 58 66 74)
inputs=()
for i in "${!moments[@]}"; do
  "$build/capture" --quiet --size 320x240 --still "${moments[$i]}" -o "$work/$i.png"
  inputs+=(-i "$work/$i.png")
done
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex "hstack=inputs=${#moments[@]}" \
  -frames:v 1 -compression_level 100 -pred mixed "$out"
echo "scenes_picture: $out"
