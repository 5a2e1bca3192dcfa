#!/usr/bin/env bash
# Proves that the release files are reproducible: scripts/release.sh runs twice, each time from
# clean build folders at different paths and without the compiler cache, and every file of the
# two runs must be the same byte for byte. Prints the checksums; exit code 1 names the files
# that differ (their two copies are kept in build/reproducible/a and b).
set -euo pipefail
cd "$(dirname "$0")/.."
top=build/reproducible
rm -rf "$top"
mkdir -p "$top"
for run in a b; do
  echo "reproducible: build $run"
  CCACHE_DISABLE=1 SHOW_RELEASE_OUT=$top/$run SHOW_RELEASE_BUILD=build-repro-$run bash scripts/release.sh >"$top.$run.log" 2>&1 ||
    { tail -n 30 "$top.$run.log"; echo "reproducible: build $run failed (log: $top.$run.log)" >&2; exit 1; }
done
different=()
for file in "$top"/a/*; do
  name=$(basename "$file")
  cmp -s "$file" "$top/b/$name" || different+=("$name")
done
[ "$(ls "$top/a")" = "$(ls "$top/b")" ] || different+=("(the lists of files)")
cat "$top/a/SHA256SUMS"
if [ ${#different[@]} -gt 0 ]; then
  echo "reproducible: FAIL: different bytes in ${different[*]}" >&2
  exit 1
fi
rm -rf build-repro-a build-repro-a-windows build-repro-b build-repro-b-windows
echo "reproducible: ok: the two builds gave the same bytes in every file"
