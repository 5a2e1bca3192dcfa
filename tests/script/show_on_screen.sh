#!/usr/bin/env bash
# The picture as the window shows it: the show paused on its first picture (--wait) part-way
# into the first scene, full screen and in windows of other shapes. The picture, scaled with
# its 4:3 kept, fills its rectangle (it has light in it and reaches its edges), and the bars
# beside it or above and below it are black.
#   show_on_screen.sh SHOW
# Exit code 77 means skipped (no X server, no python3 or xdotool, or no ffmpeg that reads an X
# screen).
set -u
show=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
if ! command -v python3 >/dev/null || ! command -v xdotool >/dev/null; then
  echo "skipped: python3 and xdotool are needed"
  exit 77
fi
if ! ffmpeg -hide_banner -devices 2>/dev/null | grep -q x11grab; then
  echo "skipped: ffmpeg cannot read an X screen (no x11grab)"
  exit 77
fi
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# grab X Y W H FILE: that part of the screen as RGB bytes.
grab() {
  ffmpeg -v error -f x11grab -video_size "$3x$4" -i "$DISPLAY+$1,$2" -frames:v 1 \
    -f rawvideo -pix_fmt rgb24 -y "$5"
}

# check LABEL W H X Y: the window's drawable is W×H at (X, Y) on the screen. The picture is
# the largest 4:3 rectangle centred in it; a row or column of rounding is left out at its
# edges. Prints what is wrong.
check() {
  python3 - "$dir/window.rgb" "$@" <<'EOF'
import sys
path, label, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, 'rb').read()
if len(data) != w * h * 3:
    print(f"{label}: grabbed {len(data)} bytes, not {w}x{h}"); sys.exit(1)
pw, ph = (h * 4 // 3, h) if w * 3 >= h * 4 else (w, w * 3 // 4)
px, py = (w - pw) // 2, (h - ph) // 2
def lit(x, y):
    i = (y * w + x) * 3
    return data[i] | data[i + 1] | data[i + 2]
bars = [(x, y) for y in range(h) for x in range(w)
        if not (px - 1 <= x <= px + pw and py - 1 <= y <= py + ph)]
lit_bars = sum(1 for x, y in bars if lit(x, y))
inside = [(x, y) for y in range(py + 1, py + ph - 1) for x in range(px + 1, px + pw - 1)]
lit_inside = sum(1 for x, y in inside if lit(x, y))
# The picture reaches each of its four edges (the swirl covers the whole of it).
edges = {
    'left': any(lit(px + 1, y) for y in range(py + 1, py + ph - 1)),
    'right': any(lit(px + pw - 2, y) for y in range(py + 1, py + ph - 1)),
    'bottom': any(lit(x, py + ph - 2) for x in range(px + 1, px + pw - 1)),
    'top': any(lit(x, py + 1) for x in range(px + 1, px + pw - 1)),
}
problems = []
if lit_bars:
    problems.append(f"{lit_bars} of {len(bars)} pixels around the picture are not black")
if lit_inside < len(inside) // 4:
    problems.append(f"only {lit_inside} of {len(inside)} pixels of the picture are lit")
dark = [name for name, seen in edges.items() if not seen]
if dark:
    problems.append("the picture does not reach its " + ", ".join(dark) + " edge")
for p in problems:
    print(f"{label} ({w}x{h}, picture {pw}x{ph} at {px},{py}): {p}")
sys.exit(1 if problems else 0)
EOF
}

# One show per shape: full screen, a wide window (bars at the sides), a tall one (bars above
# and below).
for shape in full 900x400 500x700; do
  args=(--wait --start 0:20)
  [ "$shape" = full ] || args+=(--window "$shape")
  SDL_AUDIODRIVER=dummy "$show" "${args[@]}" >"$dir/out.txt" 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { fail "$shape: no window"; cat "$dir/out.txt"; kill -9 "$pid"; pid=""; continue; }
  # The paused picture is drawn again and again: it is up once two grabs in a row agree and
  # are not black (waited for, up to 20 s on a loaded machine).
  ok=""
  previous=""
  for _ in $(seq 100); do
    eval "$(xdotool getwindowgeometry --shell "$win")"
    if [ "$shape" != full ]; then
      want=${shape%x*}x${shape#*x}
      [ "${WIDTH}x${HEIGHT}" = "$want" ] || { sleep 0.2; continue; }
    fi
    grab "$X" "$Y" "$WIDTH" "$HEIGHT" "$dir/window.rgb" 2>/dev/null || { sleep 0.2; continue; }
    sum=$(md5sum <"$dir/window.rgb")
    if [ "$sum" = "$previous" ] && tr -d '\0' <"$dir/window.rgb" | head -c 1 | grep -q .; then
      ok=1
      break
    fi
    previous=$sum
    sleep 0.2
  done
  # A picture that never settled is checked as last grabbed, so that the failure says more.
  [ -n "$ok" ] || fail "$shape: the picture never settled into a lit one"
  [ -s "$dir/window.rgb" ] && { check "$shape" "$WIDTH" "$HEIGHT" || fail "$shape: see above"; }
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: full screen and two windows show the picture filling its 4:3 rectangle, black around it"
