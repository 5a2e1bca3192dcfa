#!/usr/bin/env bash
# --sharp=full: the picture is drawn at the window's own 4:3 size, and F2 writes both the 640x480
# raw file and the whole picture as a PNG of the same number, saying both paths. --sharp with a
# budget a frame that every size fits: the picture started at 640x480 is made the window's size
# at the first scene's cut, and drawn there. Without --sharp F2 writes the raw file alone.
#   show_sharp.sh SHOW DATA_DIR
# Exit code 77 means skipped (no X server).
set -u
show=$1
data=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME ARGS...: plays in a window, presses F2 until two pictures are saved (keys wait while
# the show loads, and one message is read a frame: the second comes after a frame was drawn),
# then Escape.
run() {
  local name=$1
  shift
  mkdir -p "$dir/$name"
  cd "$dir/$name" || exit 1
  SDL_AUDIODRIVER=dummy "$show" --data "$data" "$@" >stdout.txt 2>stderr.txt &
  pid=$!
  local win=""
  for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { fail "$name: no window"; cat stderr.txt; return; }
  xdotool windowfocus --sync "$win" 2>/dev/null
  for _ in $(seq 300); do
    xdotool key --window "$win" F2
    grep -q 'saved.*screen02.raw' stdout.txt 2>/dev/null && break
    sleep 0.2
  done
  for _ in $(seq 50); do grep -q "saved.*screen02.png" stdout.txt && break; [ "${name#sharp}" != "$name" ] || break; sleep 0.1; done
  xdotool key --window "$win" Escape
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"
  local code=$?
  pid=""
  [ "$code" -eq 0 ] || { fail "$name: exit code $code"; cat stderr.txt; }
}

# check_sharp NAME: the pictures of a run drawn at 1000x750.
check_sharp() {
  local name=$1
  # (The mesh reader's dots may lead the first line.)
  grep -q "show: saved $dir/$name/screen01.raw\$" stdout.txt || fail "$name: raw path not said"
  grep -q "show: saved $dir/$name/screen01.png\$" stdout.txt || fail "$name: png path not said"
  [ "$(stat -c %s screen01.raw 2>/dev/null)" = 921600 ] || fail "$name: screen01.raw is not 921600 bytes"
  # The PNG's header: width and height, big-endian, at bytes 16 to 23.
  size=$(od -An -tu1 -j16 -N8 screen02.png 2>/dev/null | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$size" = 1000x750 ] || fail "$name: screen02.png is '$size', not 1000x750"
  # The picture drawn is in it (the first F2 may come before the first frame).
  ffmpeg -v error -i screen02.png -f rawvideo -pix_fmt gray - 2>/dev/null | od -An -tu1 -v |
    tr -s ' ' '\n' | awk '$1 > 0 { lit++ } END { exit !(lit > 1000) }' || fail "$name: screen02.png is black"
}

run sharp --sharp=full --window 1000x768
check_sharp sharp
SHOW_SHARP_BUDGET_MS=10000 run sharp-fits --sharp --window 1000x768
check_sharp sharp-fits

run scaled --window 1000x768
grep -q "show: saved $dir/scaled/screen01.raw\$" stdout.txt || fail "scaled: raw path not said"
ls screen*.png >/dev/null 2>&1 && fail "scaled: a PNG was written without --sharp"
[ "$(stat -c %s screen01.raw 2>/dev/null)" = 921600 ] || fail "scaled: screen01.raw is not 921600 bytes"

[ "$failures" -eq 0 ] || exit 1
echo "ok: --sharp=full, and --sharp where it fits, draw 1000x750 in a 1000x768 window; F2 writes the raw file and the PNG"
