#!/usr/bin/env bash
# The Debian package as CPack makes it from this build: it holds show, capture and arc in
# /usr/bin and the data in /usr/share/show, names its runtime libraries, and the show unpacked
# into a temporary root (dpkg -x) finds its data there: run under the test run's X server, it
# reports nothing missing and Escape ends it with exit code 0.
#   deb_package.sh BUILD_DIR
# Exit code 77 means skipped (no cpack, dpkg-deb or X server).
set -u
build=${1:?usage: deb_package.sh BUILD_DIR}
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || { echo "skipped: no cpack or dpkg-deb"; exit 77; }

root=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$root/stderr" ] && { echo "--- stderr:"; cat "$root/stderr"; }; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$root/out" >"$root/cpack.log" 2>&1) ||
  { cat "$root/cpack.log"; fail "cpack failed"; }
deb=$(ls "$root"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libopenmpt libgl1-mesa-dri; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends does not name $lib: $depends" ;; esac
done
dpkg-deb -x "$deb" "$root/root" || fail "dpkg-deb -x failed"
for f in usr/bin/show usr/bin/capture usr/bin/arc usr/share/show/korvi.ac \
         usr/share/show/data3d/pallo.3ds usr/share/show/data3d/tikkut.3ds usr/share/show/data3d/cuuba.3ds; do
  [ -f "$root/root/$f" ] || fail "the package has no /$f"
done
"$root/root/usr/bin/arc" t "$root/root/usr/share/show/korvi.ac" >/dev/null || fail "the packaged korvi.ac does not test whole"

if [ -z "${DISPLAY:-}" ]; then
  echo "skipped the run: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
# Started from an empty folder: the data can only come from the package's own share/show.
mkdir -p "$root/work"
(cd "$root/work" && exec env SDL_AUDIODRIVER=dummy "$root/root/usr/bin/show" --window >"$root/stdout" 2>"$root/stderr") &
pid=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the packaged show ended before its window appeared"
  sleep 0.05
done
[ -n "$window" ] || fail "no window"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the packaged show ended by itself"
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key --window "$window" Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after Escape"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit code $status"
if grep -qE "cannot open korvi.ac|could not load" "$root/stderr"; then
  fail "the packaged show did not find its data"
fi
echo "ok: $(basename "$deb") unpacked, its show found its data in /usr/share/show"
