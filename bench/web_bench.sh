#!/usr/bin/env bash
# The browser build (scripts/web.sh) measured in headless Chromium on 127.0.0.1, beside its
# anchors from the same run:
#   - what a visitor downloads: each file of build-web/show-web as sent with gzip (level 6, as
#     web servers use), against the goal of 3 MB;
#   - the time from the click to the first frame drawn, over RUNS runs, with the show loaded
#     behind the start screen (as the page does it) beside the page's loadonclick mode, which
#     starts the program only at the click, so that everything is loaded after it (as the page
#     did before); with the page's own steps before the click: program (script and WebAssembly
#     fetched, compiled and instantiated), data fetched, and the show's loading done (waiting
#     for the click);
#   - frames a second per scene of the whole show in the browser at 640x480 (show --stats, on
#     the page) beside the native show's at the same size under Xvfb, both on the software
#     renderers of this machine (SwiftShader, Mesa).
# Usage: bench/web_bench.sh [--no-fps] [--hog] [--old DIR] [BUILD_DIR [RUNS]]   (default: build, 5).
# --old DIR measures a second folder (an earlier build of the page) the same way in the same
# run, beside the first: its sizes, its click to first frame (loaded behind the start screen)
# and its frames a second. SHOW_WEB_SITE replaces build-web/show-web.
# --no-fps leaves out the two whole shows (about four minutes); --hog runs a busy loop per core
# (of those this script may use) beside the browser for the click-to-first-frame runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fps=1
hog=0
old=
while [ $# -gt 0 ]; do
  case $1 in
    --no-fps) fps=0; shift ;;
    --hog) hog=1; shift ;;
    --old) old=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "web_bench: unknown option '$1' (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
site=${SHOW_WEB_SITE:-$here/build-web/show-web}
[ -f "$site/index.html" ] || { echo "no $site: run scripts/web.sh first"; exit 1; }
command -v chromium >/dev/null || { echo "chromium is not installed"; exit 1; }
run=$here/tests/web/browser_run.py
dir=$(mktemp -d)
hogs=()
cleanup() {
  for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "browser build on $(nproc) cores, load average $(load)"
echo
sizes() {
  local from=$1 total=0 totalGzip=0 file bytes gz
  printf '%-22s %10s %10s\n' file bytes gzip
  while IFS= read -r file; do
    bytes=$(stat -c %s "$from/$file")
    gz=$(gzip -6 -n -c "$from/$file" | wc -c)
    printf '%-22s %10d %10d\n' "$file" "$bytes" "$gz"
    total=$((total + bytes))
    totalGzip=$((totalGzip + gz))
  done < <(cd "$from" && find . -type f | sed 's|^\./||' | sort)
  printf '%-22s %10d %10d   (goal: under %d)\n' total "$total" "$totalGzip" $((3 * 1024 * 1024))
  echo
}
sizes "$site"
if [ -n "$old" ]; then
  echo "the old folder ($old):"
  sizes "$old"
fi

if [ "$hog" = 1 ]; then
  for _ in $(seq "$(nproc)"); do
    ( while :; do :; done ) &
    hogs+=("$!")
  done
fi
# The two ways in turn, so that a change of the machine's load touches both alike.
for i in $(seq "$runs"); do
  for way in behind onclick $([ -n "$old" ] && echo old); do
    query="autostart&report&escape=300"
    [ "$way" = onclick ] && query="$query&loadonclick"
    from=$site
    [ "$way" = old ] && from=$old
    out=$dir/$way-$i
    python3 "$run" "$from" "$out" "$query" ended 60 >/dev/null ||
      { echo "web_bench: the page did not end ($way, run $i)"; exit 1; }
  done
done
echo "click to first frame, median of $runs runs each$([ "$hog" = 1 ] && echo ", a busy loop on each of $(nproc) cores"), load average $(load):"
python3 - "$dir" "$runs" "$old" <<'PY'
import json, statistics, sys
folder, runs, old = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def median(way, pick):
    return statistics.median(pick(json.load(open("%s/%s-%d/ended" % (folder, way, i)))) for i in range(1, runs + 1))
rows = [
    ("click to first frame", lambda r: r["firstFrameMs"]),
    ("page: program ready", lambda r: r["load"]["program"]),
    ("page: data fetched", lambda r: r["load"]["data"]),
    ("page: show loaded", lambda r: r["load"]["ready"]),
]
print("%-24s %22s %22s%s" % ("ms", "loaded before click", "loaded after (anchor)",
                              " %22s" % "old, loaded before" if old else ""))
for name, pick in rows:
    behind, onclick = median("behind", pick), median("onclick", pick)
    extra = " %22.0f" % median("old", pick) if old else ""
    if name == "page: show loaded":
        print("%-24s %22.0f %22s%s" % (name, behind, "at the click", extra))
    else:
        print("%-24s %22.0f %22.0f%s" % (name, behind, onclick, extra))
behind = median("behind", rows[0][1])
print("goal: the first frame under 1000 ms after the click: %s (%.0f ms; %.0f ms as before)"
      % ("met" if behind < 1000 else "NOT met", behind, median("onclick", rows[0][1])))
PY
for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
hogs=()

[ "$fps" = 1 ] || exit 0
echo
out=$dir/fps
python3 "$run" "$site" "$out" "autostart&report&stats&size=640x480" ended 300 >/dev/null ||
  { echo "web_bench: the browser's whole show did not end"; exit 1; }
webLoad=$(load)
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("\n".join(l for l in r["lines"] if l[:1].isdigit()))' \
  "$out/ended" >"$dir/web.txt"
if [ -n "$old" ]; then
  python3 "$run" "$old" "$dir/fps-old" "autostart&report&stats&size=640x480" ended 300 >/dev/null ||
    { echo "web_bench: the old page's whole show did not end"; exit 1; }
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("\n".join(l for l in r["lines"] if l[:1].isdigit()))' \
    "$dir/fps-old/ended" >"$dir/old.txt"
fi
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-noreset -screen 0 800x600x24" bash -c \
  'cd "$1/data" && "$1/show" --window 640x480 --stats 2>"$2/native.txt" >/dev/null' _ "$build" "$dir"
grep '^[0-9]' "$dir/native.txt" >"$dir/native-scenes.txt" || true
echo "frames a second per scene at 640x480: the browser (SwiftShader) beside the native show (Mesa, Xvfb);"
echo "load average after the browser's show $webLoad, after the native show's $(load)"
# Each line: scene, frames, mean fps, worst frame ms, ... (show --stats).
python3 - "$dir/web.txt" "$dir/native-scenes.txt" "$dir/old.txt" <<'PY'
import sys
def scenes(path):
    rows = {}
    for line in open(path):
        f = line.split()
        rows[f[0]] = (int(f[1]), float(f[2]), float(f[3]))
    return rows
import os
web, native = scenes(sys.argv[1]), scenes(sys.argv[2])
old = scenes(sys.argv[3]) if os.path.exists(sys.argv[3]) else {}
print("%-6s %8s %9s %10s   %8s %9s %10s   %8s" % ("scene", "web fr.", "web fps", "web worst", "nat. fr.",
                                                  "nat. fps", "nat. worst", "web/nat."))
for scene in sorted(set(web) | set(native), key=int):
    w, n = web.get(scene, (0, 0.0, 0.0)), native.get(scene, (0, 0.0, 0.0))
    print("%-6s %8d %9.1f %10.1f   %8d %9.1f %10.1f   %8.2f" % (scene, w[0], w[1], w[2], n[0], n[1], n[2],
                                                                w[1] / n[1] if n[1] > 0 else 0.0)
          + ("   old: %d frames, %.1f fps" % old[scene][:2] if scene in old else ""))
PY
