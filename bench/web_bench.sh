#!/usr/bin/env bash
# The browser build (scripts/web.sh) measured in headless Chromium on 127.0.0.1, beside its
# anchors from the same run:
#   - what a visitor downloads: each file of build-web/show-web as sent with gzip (level 6, as
#     web servers use), against the goal of 3 MB;
#   - the time from the click (the page's start) to the first frame shown, over RUNS runs, and
#     the page's own load (script, WebAssembly and data fetched and compiled) before it;
#   - frames a second per scene of the whole show in the browser at 640x480 (show --stats, on
#     the page) beside the native show's at the same size under Xvfb, both on the software
#     renderers of this machine (SwiftShader, Mesa).
# Usage: bench/web_bench.sh [BUILD_DIR [RUNS]]   (default: build, 3). --no-fps leaves out the
# two whole shows (about three minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fps=1
if [ "${1:-}" = --no-fps ]; then fps=0; shift; fi
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-3}
site=$here/build-web/show-web
[ -f "$site/index.html" ] || { echo "no $site: run scripts/web.sh first"; exit 1; }
command -v chromium >/dev/null || { echo "chromium is not installed"; exit 1; }
run=$here/tests/web/browser_run.py
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

echo "browser build on $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo
printf '%-22s %10s %10s\n' file bytes gzip
total=0
totalGzip=0
while IFS= read -r file; do
  bytes=$(stat -c %s "$site/$file")
  gz=$(gzip -6 -n -c "$site/$file" | wc -c)
  printf '%-22s %10d %10d\n' "$file" "$bytes" "$gz"
  total=$((total + bytes))
  totalGzip=$((totalGzip + gz))
done < <(cd "$site" && find . -type f | sed 's|^\./||' | sort)
printf '%-22s %10d %10d   (goal: under %d)\n' total "$total" "$totalGzip" $((3 * 1024 * 1024))
echo

first=()
for i in $(seq "$runs"); do
  out=$dir/first-$i
  python3 "$run" "$site" "$out" "autostart&report&escape=300" ended 60 >/dev/null
  first+=("$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("%.0f %.0f" % (r["firstFrameMs"], r["clickMs"]))' "$out/ended")")
done
printf '%s\n' "${first[@]}" | sort -n | awk -v runs="$runs" '
  { click[NR] = $1; load[NR] = $2 }
  END { m = int((NR + 1) / 2);
        printf "click to first frame: median %d ms of %d runs (goal: under 1000); page load before the click: %d ms\n",
               click[m], runs, load[m] }'

[ "$fps" = 1 ] || exit 0
echo
out=$dir/fps
python3 "$run" "$site" "$out" "autostart&report&stats&size=640x480" ended 300 >/dev/null
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("\n".join(l for l in r["lines"] if l[:1].isdigit()))' \
  "$out/ended" >"$dir/web.txt"
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-noreset -screen 0 800x600x24" bash -c \
  'cd "$1/data" && "$1/show" --window 640x480 --stats 2>"$2/native.txt" >/dev/null' _ "$build" "$dir"
grep '^[0-9]' "$dir/native.txt" >"$dir/native-scenes.txt" || true
echo "frames a second per scene at 640x480: the browser (SwiftShader) beside the native show (Mesa, Xvfb)"
printf '%-6s %10s %10s %10s %10s %8s\n' scene "web fps" "web worst" "native fps" "nat. worst" ratio
paste "$dir/web.txt" "$dir/native-scenes.txt" | awk '
  { printf "%-6s %10.1f %10.1f %10.1f %10.1f %8.2f\n", $1, $3, $4, $(NF-2), $(NF-1),
           ($(NF-2) > 0 ? $3 / $(NF-2) : 0) }'
