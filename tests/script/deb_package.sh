#!/usr/bin/env bash
# The Debian package as CPack makes it from this build: it holds zolda-qvx, zolda-qvx-capture and
# zolda-qvx-arc in /usr/bin and the data in /usr/share/zolda-qvx, names its runtime libraries, and installs (dpkg
# --root, into a scratch root of its own) what a desktop looks for: the menu entry in
# share/applications (valid, its comment telling that Escape leaves), the icon in the hicolor
# theme at each size, AppStream metadata in share/metainfo that appstreamcli accepts, manual
# pages for the three programs that man finds, and the copyright file in Debian's format.
# lintian finds no error in it. Each installed program, started from / without --data, finds the
# package's data: capture draws a still, and the show, run under the test run's X server,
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

# Its files are the ones kept in tests/fixtures/deb_paths.txt, which scripts/check_paths.sh
# has checked against every file Debian 12's packages ship: a file added, renamed or left out
# is a change to that list, to be checked again.
paths=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||p' | grep -v '/$' | LC_ALL=C sort)
kept=$(dirname "$0")/../fixtures/deb_paths.txt
if [ "$paths" != "$(cat "$kept")" ]; then
  diff <(echo "$paths") "$kept"
  fail "the package's files are not those of tests/fixtures/deb_paths.txt (run scripts/check_paths.sh on the new ones, then update the list)"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libopenmpt libgl1-mesa-dri; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends does not name $lib: $depends" ;; esac
done
# Installed by dpkg into a root of its own (its database empty, so the dependencies are not
# there to check).
mkdir -p "$root/root/var/lib/dpkg/info" "$root/root/var/lib/dpkg/updates"
touch "$root/root/var/lib/dpkg/status"
dpkg --root="$root/root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless \
  -i "$deb" >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log"; fail "dpkg could not install it into a scratch root"; }
dpkg --root="$root/root" -L zolda-qvx >"$root/files" || fail "dpkg does not list the installed files"
app=org.example.ZoldaQvx
desktop_files="usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml
  usr/share/man/man1/zolda-qvx.1.gz usr/share/man/man1/zolda-qvx-capture.1.gz
  usr/share/man/man1/zolda-qvx-arc.1.gz usr/share/doc/zolda-qvx/copyright usr/share/doc/zolda-qvx/changelog.gz"
for size in 16 32 48 64 128 256; do
  desktop_files="$desktop_files usr/share/icons/hicolor/${size}x$size/apps/$app.png"
done
for f in $desktop_files; do
  [ -f "$root/root/$f" ] || fail "the package has no /$f"
  grep -qx "/$f" "$root/files" || fail "dpkg did not record /$f as installed"
done
# The menu entry: valid, starts the installed show by name, with the installed icon's name.
entry=$root/root/usr/share/applications/$app.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the menu entry"
grep -qx "Exec=zolda-qvx" "$entry" || fail "the menu entry does not start zolda-qvx"
grep -qx "Name=Zolda qvx" "$entry" || fail "the menu entry is not named Zolda qvx"
grep -qx "Icon=$app" "$entry" || fail "the menu entry does not name the icon $app"
grep -q "^Comment=.*Escape" "$entry" || fail "the menu entry's comment does not say that Escape leaves"
# Each icon a PNG of its size (width and height in the IHDR chunk), transparent around the art.
for size in 16 32 48 64 128 256; do
  png=$root/root/usr/share/icons/hicolor/${size}x$size/apps/$app.png
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dims" = "${size}x$size" ] || fail "the ${size}x$size icon is $dims"
  [ "$(od -An -tu1 -j25 -N1 "$png" | tr -d ' ')" = 6 ] || fail "the ${size}x$size icon is not RGBA"
done
appstreamcli validate --no-net "$root/root/usr/share/metainfo/$app.metainfo.xml" >"$root/appstream.log" 2>&1 ||
  { cat "$root/appstream.log"; fail "appstreamcli refuses the metainfo"; }
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$root/root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo does not launch the menu entry"
for program in zolda-qvx zolda-qvx-capture zolda-qvx-arc; do
  page=$(man -M "$root/root/usr/share/man" -w "$program" 2>/dev/null)
  [ "$page" = "$root/root/usr/share/man/man1/$program.1.gz" ] || fail "man does not find the page of $program (found '$page')"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -q -- "--help" <<<"$text" || fail "the manual page of $program does not hold its options"
  grep -q "^SYNOPSIS" <<<"$text" || fail "the manual page of $program has no synopsis"
  grep -A3 "^SYNOPSIS" <<<"$text" | grep -q "$program " || fail "the synopsis of $program does not name it"
  "$root/root/usr/bin/$program" --version | grep -qx "$program (Zolda qvx) [0-9.]*" ||
    fail "$program --version does not give its name and the product's"
done
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$root/root/usr/share/doc/zolda-qvx/copyright" || fail "the copyright file is not in Debian's format"
if command -v lintian >/dev/null; then
  lintian --fail-on error --no-tag-display-limit "$deb" >"$root/lintian.log" 2>&1 ||
    { cat "$root/lintian.log"; fail "lintian finds errors"; }
  lintian_note="; lintian: $(grep -c '^W:' "$root/lintian.log") warnings, no errors"
else
  lintian_note="; no lintian here"
fi
for f in usr/bin/zolda-qvx usr/bin/zolda-qvx-capture usr/bin/zolda-qvx-arc usr/share/zolda-qvx/korvi.ac \
         usr/share/zolda-qvx/data3d/pallo.3ds usr/share/zolda-qvx/data3d/tikkut.3ds usr/share/zolda-qvx/data3d/cuuba.3ds; do
  [ -f "$root/root/$f" ] || fail "the package has no /$f"
done
"$root/root/usr/bin/zolda-qvx-arc" t "$root/root/usr/share/zolda-qvx/korvi.ac" >/dev/null || fail "the packaged korvi.ac does not test whole"
# Each installed program started from / without --data: only the package's share/zolda-qvx
# holds the data (zolda-qvx-arc is given the archive, and is run from / as well).
(cd / && "$root/root/usr/bin/zolda-qvx-arc" l "$root/root/usr/share/zolda-qvx/korvi.ac" >"$root/stdout" 2>"$root/stderr") ||
  fail "zolda-qvx-arc from / could not list the packaged archive"
(cd / && "$root/root/usr/bin/zolda-qvx-capture" --quiet --still 66 -o "$root/still.png" >"$root/stdout" 2>"$root/stderr") ||
  fail "zolda-qvx-capture from / without --data did not find its data"
[ "$(od -An -c -j1 -N3 "$root/still.png" | tr -d ' ')" = PNG ] || fail "zolda-qvx-capture from / wrote no PNG"

if [ -z "${DISPLAY:-}" ]; then
  echo "skipped the run: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
# Started from / without --data: the data can only come from the package's own share/zolda-qvx.
(cd / && exec env SDL_AUDIODRIVER=dummy "$root/root/usr/bin/zolda-qvx" --window >"$root/stdout" 2>"$root/stderr") &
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
echo "ok: $(basename "$deb") installed into a scratch root with its menu entry, icons, metainfo and manual pages$lintian_note; its show found its data in /usr/share/zolda-qvx"
