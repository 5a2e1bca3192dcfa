#!/usr/bin/env bash
# Fills a fuzz corpus directory with seeds made from the show's own data, so the fuzzers start
# from the structures the show really reads.
#   scripts/fuzz_seeds.sh TARGET CORPUS [BUILD]
# TARGET is fuzz_archive or fuzz_model; BUILD is a build directory holding the built data
# (BUILD/data, BUILD/data-src) and the archive tool (BUILD/arc); default: build.
#   fuzz_archive: small archives packed by `arc a` from real entries (compressed, solid,
#                 stored; the module's header and its sample data), the first 64 KiB of the
#                 built korvi.ac, the test archives (tests/fixtures/archive), the RAR samples
#                 (../shared/rar-samples) and the archive findings (tests/fixtures/fuzz/archive*).
#   fuzz_model:   the built meshes (BUILD/data/data3d/*.3ds) and tests/fixtures/fuzz/model-*.
# Existing files in CORPUS are kept. Seeds that cannot be made (no built data yet) are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz_seeds.sh TARGET CORPUS [BUILD]}
corpus=${2:?usage: scripts/fuzz_seeds.sh TARGET CORPUS [BUILD]}
build=${3:-build}
mkdir -p "$corpus"

copy() {
  for f in "$@"; do
    [ -f "$f" ] && cp -n "$f" "$corpus/" || true
  done
}

case "$target" in
  fuzz_archive)
    copy tests/fixtures/archive/* ../shared/rar-samples/*.rar tests/fixtures/fuzz/archive*
    src=$build/data-src
    arc=$build/arc
    if [ -x "$arc" ] && [ -d "$src" ]; then
      work=$(mktemp -d)
      trap 'rm -rf "$work"' EXIT
      # Slices of the module: its header and patterns, and sample data from its end.
      if [ -f "$src/anoth2.xm" ]; then
        head -c 12288 "$src/anoth2.xm" >"$work/xmhead.xm"
        tail -c 12288 "$src/anoth2.xm" >"$work/xmtail.xm"
        head -c 1024 "$src/anoth2.xm" >"$work/xmstored.xm"
        "$arc" a "$corpus/seed-xm.ac" anoth2.xm="$work/xmhead.xm" samples.xm="$work/xmtail.xm" >/dev/null
        "$arc" a --store "$corpus/seed-stored.ac" 'data\anoth2.xm'="$work/xmstored.xm" >/dev/null
      fi
      small=()
      for name in code tsavel music hundo; do
        [ -f "$src/$name.raw" ] && small+=("$name.raw=$src/$name.raw")
      done
      if [ ${#small[@]} -gt 0 ]; then
        "$arc" a "$corpus/seed-textures.ac" "${small[@]}" >/dev/null
        "$arc" a --solid "$corpus/seed-solid.ac" "${small[@]}" >/dev/null
      fi
    fi
    if [ -f "$build/data/korvi.ac" ]; then
      head -c 65536 "$build/data/korvi.ac" >"$corpus/seed-korvi-head.ac"
    fi
    ;;
  fuzz_model)
    copy tests/fixtures/fuzz/model-* "$build"/data/data3d/*.3ds
    ;;
  *)
    echo "fuzz_seeds: unknown target $target" >&2
    exit 1
    ;;
esac
echo "fuzz_seeds: $corpus holds $(ls "$corpus" | wc -l) inputs"
