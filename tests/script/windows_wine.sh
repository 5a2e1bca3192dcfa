#!/usr/bin/env bash
# The Windows package (build-windows/zolda-qvx-windows.zip, made by scripts/windows.sh), checked on
# its contents and run under Wine in the test run's X server, one row per run:
#   windows_wine.sh ROW ZIP DATA_DIR PREFIX [CAPTURE]
# DATA_DIR is the Linux build's data, PREFIX the Wine prefix the rows share: the `prefix` row
# makes it (Wine's first start takes a while, so once per test run) and `stop` ends its server.
# Each run row unpacks the zip into a folder of its own and starts zolda-qvx.exe there.
# Exit code 77 means skipped (no X server, no zip or no Wine).
#
# Rows:
#   package     the zip holds zolda-qvx.exe, korvi.ac, data3d/ with the three meshes (the Linux
#               build's bytes) and README.txt; zolda-qvx.exe is a GUI program that needs no DLL
#               beside it and carries icon 101 (32x32 and 16x16, 16 colours) and version text
#   prefix      a fresh Wine prefix, its server kept running for the rows after it
#   keys        the window appears; F2 writes screen01.raw, 921,600 bytes, and F2 again writes
#               the next, until one is not black (the show opens on a black picture);
#               Escape ends the show with exit code 0 within a few seconds
#   sound       with the test run's private sound server (PULSE_SERVER; Wine's PulseAudio
#               driver under its audio API), the music reaches the server's sink: a recording of
#               its monitor follows the loudness of an off-line render of the module (made by
#               CAPTURE, the Linux build's capture); Escape ends the show with exit code 0
#   no_archive  korvi.ac removed: the show says so on stderr, plays on, and Escape ends it with 0
#   console     korvi.ac removed, zolda-qvx.exe started from a console (Wine's cmd in a pseudo-
#               terminal): the line about korvi.ac appears in that console; Escape ends it
#   whole_show  the whole show to its own end with exit code 0 (Wine has no sound device here,
#               so the music's silent device keeps the time)
#   stop        the prefix's server is stopped
set -u
row=${1:?usage: windows_wine.sh ROW ZIP DATA_DIR PREFIX}
zip=${2:?usage: windows_wine.sh ROW ZIP DATA_DIR PREFIX}
data=${3:?usage: windows_wine.sh ROW ZIP DATA_DIR PREFIX}
prefix=${4:?usage: windows_wine.sh ROW ZIP DATA_DIR PREFIX}
capture=${5:-}
title="Zolda qvx OpenGL"

skip() { echo "skipped: $*"; exit 77; }
[ -f "$zip" ] || skip "no $zip (scripts/windows.sh makes it)"

wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
  [ -n "$candidate" ] && [ -x "$candidate" ] && { wine=$candidate; break; }
done
wineserver=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver)"; do
  [ -n "$candidate" ] && [ -x "$candidate" ] && { wineserver=$candidate; break; }
done
export WINEPREFIX=$prefix WINEDEBUG=-all
# No offer to install Mono or Gecko into the prefix: the show needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

root=$(mktemp -d)
work=$root/show
pid="" rec=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$rec" ] && kill "$rec" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$row]: $*"
  cat "$root/watchdog" 2>/dev/null
  echo "--- stderr:"; cat "$root/stderr" 2>/dev/null
  echo "--- show folder:"; ls -la "$work" 2>/dev/null
  exit 1
}

needWine() {
  [ -n "$wine" ] && [ -n "$wineserver" ] || skip "no Wine (scripts/windows.sh installs wine64)"
  [ -n "${DISPLAY:-}" ] || skip "no X server (run the tests through scripts/test.sh)"
}

unpack() {
  mkdir -p "$work"
  unzip -q "$zip" -d "$work" || fail "the zip does not unpack"
}

# Starts zolda-qvx.exe in the unpacked folder with stderr to a file, or the given command line;
# waits for its window (`win`).
startShow() {
  cd "$work" || fail "no folder"
  if [ $# -gt 0 ]; then
    "$@" &
  else
    "$wine" zolda-qvx.exe >"$root/stdout" 2>"$root/stderr" &
  fi
  pid=$!
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || fail "zolda-qvx.exe ended before its window appeared"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window titled '$title' within 30 s"
}

key() {
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null
  xdotool key "$1"
}

# Presses Escape and expects the show to end within `limit` seconds with exit code 0.
escapeEnds() {
  local limit=10 start code watchdog elapsed
  key Escape
  start=$(date +%s%N)
  # The watchdog writes to a file: its sleep must not keep the test's output open.
  ( sleep "$limit"; kill -9 "$pid" 2>/dev/null && echo "still running $limit s after Escape" ) >"$root/watchdog" 2>&1 &
  watchdog=$!
  wait "$pid"
  code=$?
  pid=""
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
  kill "$watchdog" 2>/dev/null
  [ "$code" -eq 0 ] || fail "exit code $code after Escape"
  echo "ended ${elapsed} ms after Escape with exit code 0"
}

case "$row" in
package)
  listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
  want="README.txt data3d/cuuba.3ds data3d/pallo.3ds data3d/tikkut.3ds korvi.ac zolda-qvx.exe "
  [ "$listing" = "$want" ] || fail "the zip holds: $listing"
  unpack
  for f in korvi.ac data3d/pallo.3ds data3d/tikkut.3ds data3d/cuuba.3ds; do
    cmp -s "$work/$f" "$data/$f" || fail "$f differs from the Linux build's"
  done
  objdump=x86_64-w64-mingw32-objdump
  command -v "$objdump" >/dev/null || skip "no $objdump"
  headers=$("$objdump" -p "$work/zolda-qvx.exe")
  grep -q "Subsystem.*(Windows GUI)" <<<"$headers" || fail "zolda-qvx.exe is not a GUI program"
  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    # Only the system's own libraries: no runtime or library DLL that would have to ship
    # beside zolda-qvx.exe.
    case "$dll" in
      lib*.dll|sdl2.dll|*openmpt*) fail "zolda-qvx.exe needs $dll" ;;
    esac
  done
  # The resources: icon group 101 of a 32x32 and a 16x16 16-colour picture, version text.
  resources=$(x86_64-w64-mingw32-windres -i "$work/zolda-qvx.exe" -O rc 2>&1)
  grep -q "^101 14 " <<<"$resources" || fail "no icon group 101"
  grep -q "^1 VERSIONINFO" <<<"$resources" || fail "no version information"
  grep -q "Zolda qvx OpenGL" <<<"$(strings -el "$work/zolda-qvx.exe")" || fail "no version text"
  groupIcon='0000010002002020100001000400[0-9a-f]\{12\}1010100001000400'
  od -An -tx1 -v "$work/zolda-qvx.exe" | tr -d ' \n' | grep -q "$groupIcon" ||
    fail "the icon group is not a 32x32 and a 16x16 16-colour picture"
  echo "ok: zip of $(stat -c %s "$zip") bytes; zolda-qvx.exe $(stat -c %s "$work/zolda-qvx.exe") bytes, GUI, needs only: $dlls"
  ;;
prefix)
  needWine
  "$wineserver" -k 2>/dev/null
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  start=$(date +%s)
  # A server that stays (a minute after its last program) keeps the prefix's services ready for
  # the rows after this one. Nothing it starts may hold this test's output open.
  "$wineserver" -p60 </dev/null >/dev/null 2>&1
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || fail "wineboot failed"
  echo "ok: Wine prefix made in $(( $(date +%s) - start )) s"
  ;;
keys)
  needWine
  unpack
  startShow
  # The first scene opens on black: F2 until a picture is lit, up to 90 s. Each F2 writes the
  # next screenNN.raw; the newest is looked at.
  lit=0 presses=0 start=$(date +%s)
  while [ "$lit" -le 10000 ]; do
    kill -0 "$pid" 2>/dev/null || fail "the show ended by itself"
    [ $(( $(date +%s) - start )) -lt 90 ] || fail "no lit picture in 90 s ($presses F2 presses; the last had $lit bytes not zero)"
    key F2
    presses=$((presses + 1))
    shot=$(printf '%s/screen%02d.raw' "$work" "$presses")
    for _ in $(seq 100); do
      [ -f "$shot" ] && [ "$(stat -c %s "$shot")" -eq 921600 ] && break
      sleep 0.1
    done
    [ -f "$shot" ] || fail "F2 wrote no $(basename "$shot") within 10 s"
    size=$(stat -c %s "$shot")
    [ "$size" -eq 921600 ] || fail "$(basename "$shot") has $size bytes"
    lit=$(tr -d '\000' <"$shot" | wc -c)
    [ "$lit" -gt 10000 ] || sleep 0.5
  done
  escapeEnds
  echo "ok: window found, $(basename "$shot") of 921600 bytes ($lit not zero) at F2 press $presses"
  ;;
no_archive)
  needWine
  unpack
  rm "$work/korvi.ac"
  startShow
  for _ in $(seq 100); do
    grep -q "korvi.ac" "$root/stderr" && break
    sleep 0.1
  done
  grep -q "korvi.ac" "$root/stderr" || fail "nothing on stderr about korvi.ac"
  sleep 2
  kill -0 "$pid" 2>/dev/null || fail "the show did not play on"
  escapeEnds
  echo "ok: said: $(grep -m1 korvi.ac "$root/stderr")"
  ;;
console)
  needWine
  command -v script >/dev/null || skip "no script(1)"
  unpack
  rm "$work/korvi.ac"
  # A GUI program gets no standard streams of its own from a console; zolda-qvx.exe attaches to the
  # console of cmd, which waits for it here.
  startShow script -qec "$wine cmd /c zolda-qvx.exe" /dev/null >"$root/console" 2>&1 </dev/null
  said() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$root/console" | grep -m1 "korvi.ac"; }
  for _ in $(seq 100); do
    said >/dev/null && break
    sleep 0.1
  done
  said >/dev/null || { cat -A "$root/console"; fail "nothing about korvi.ac in the console"; }
  escapeEnds
  echo "ok: the console showed: $(said | tr -d '\r')"
  ;;
sound)
  needWine
  [ -n "${PULSE_SERVER:-}" ] || skip "no sound server (run the tests through scripts/test.sh)"
  [ -n "$capture" ] && [ -x "$capture" ] || skip "no capture program for the reference render"
  command -v parec >/dev/null && command -v ffmpeg >/dev/null || skip "no parec or ffmpeg"
  unpack
  # The reference: the module's first 30 s as the off-line renderer plays it (one frame a
  # second is enough; only the sound is used), as 16-bit mono at the sink's rate.
  "$capture" --fps 1 --until 30 --quiet --data "$data" -o "$root/reference.mkv" >"$root/capture.log" 2>&1 ||
    { cat "$root/capture.log"; fail "the reference render failed"; }
  ffmpeg -v error -i "$root/reference.mkv" -vn -f s16le -ac 1 -ar 44100 "$root/reference.raw" ||
    fail "the reference render's sound could not be read"
  # Wine's PulseAudio driver finds the server through the same variables as any client of it;
  # it keeps its own state in the home and runtime folders, given fresh ones here.
  mkdir -p "$root/home" "$root/runtime"
  chmod 700 "$root/runtime"
  parec -d showsink.monitor --format=s16le --channels=1 --rate=44100 --raw >"$root/sink.raw" &
  rec=$!
  cd "$work" || fail "no folder"
  # Wine hands its environment to zolda-qvx.exe: a driver the test run chose for the Linux tests
  # (SDL_AUDIODRIVER=dummy) would keep the Windows SDL from Wine's audio.
  env -u SDL_AUDIODRIVER HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" "$wine" zolda-qvx.exe \
    >"$root/stdout" 2>"$root/stderr" &
  pid=$!
  # The music arrives once the show has loaded and Wine has opened its audio: waited for (up to
  # 90 s), then 12 s more of it recorded.
  start=$(date +%s) heardAt=""
  while :; do
    kill -0 "$pid" 2>/dev/null || { kill "$rec"; fail "zolda-qvx.exe ended early"; }
    grep -q "no sound device" "$root/stderr" && { kill "$rec"; fail "zolda-qvx.exe found no sound device"; }
    elapsed=$(( $(date +%s) - start ))
    if [ -z "$heardAt" ]; then
      [ "$elapsed" -lt 90 ] || { kill "$rec"; fail "the sink heard silence for 90 s"; }
      peak=$(tail -c 88200 "$root/sink.raw" | od -An -v -t d2 -w2 |
        awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
      [ "$peak" -gt 1000 ] && heardAt=$elapsed
    elif [ "$elapsed" -ge $((heardAt + 12)) ]; then
      break
    fi
    sleep 0.5
  done
  kill "$rec"
  wait "$rec" 2>/dev/null
  win=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
  [ -n "$win" ] || fail "no window titled '$title'"
  escapeEnds
  # Loudness envelopes (RMS of 50 ms windows, in dB) of the recording and the reference; the
  # recording's stretch of music must match the reference at some delay (correlation of the
  # envelopes over the 10 s from its start). Windows where the recording is silent are left out:
  # on a loaded machine the sound path may run dry for a moment, which is no other music.
  envelope() { od -An -v -t d2 -w2 "$1" | awk '{ s += $1 * $1; n++ } n == 2205 { printf "%.3f\n", 10 * log(s / n + 1) / log(10); s = 0; n = 0 }'; }
  envelope "$root/sink.raw" >"$root/sink.env"
  envelope "$root/reference.raw" >"$root/reference.env"
  result=$(awk -v loud=40 '
    NR == FNR { ref[n++] = $1; next }
    { rec[m++] = $1 }
    END {
      # The recording from its first loud window on, 200 windows (10 s).
      for (s = 0; s < m && rec[s] < loud; s++) {}
      len = 200
      if (s + len > m) { print "short " s " " m; exit }
      best = -2; bestLag = -1; dry = 0
      for (i = 0; i < len; i++) if (rec[s + i] < loud) dry++
      if (dry > len / 2) { print "short " s " " m; exit }
      for (lag = 0; lag + len <= n; lag++) {
        k = sx = sy = sxx = syy = sxy = 0
        for (i = 0; i < len; i++) {
          x = rec[s + i]; y = ref[lag + i]
          if (x < loud) continue
          k++; sx += x; sy += y; sxx += x * x; syy += y * y; sxy += x * y
        }
        vx = sxx - sx * sx / k; vy = syy - sy * sy / k
        if (vx <= 0 || vy <= 0) continue
        r = (sxy - sx * sy / k) / sqrt(vx * vy)
        if (r > best) { best = r; bestLag = lag }
      }
      printf "%.3f %.2f %d\n", best, bestLag * 0.05, dry
    }' "$root/reference.env" "$root/sink.env")
  read -r correlation at dry <<<"$result"
  [ "$correlation" != short ] || fail "the recording holds less than 10 s of music ($result)"
  # The module's own envelope correlated at 0.73 to 0.86 in runs here, with dry moments in them;
  # a recording against the module reversed, or against its stretch from 10 s on, below 0.4.
  awk -v r="$correlation" 'BEGIN { exit !(r >= 0.6) }' ||
    fail "the sink's sound does not follow the module (envelope correlation $correlation at $at s of it)"
  echo "ok: music heard $heardAt s after the start; the sink's loudness follows the module's from $at s on (correlation $correlation; $dry of 200 windows dry)"
  ;;
whole_show)
  needWine
  unpack
  start=$(date +%s)
  startShow
  ( sleep 300; kill -9 "$pid" 2>/dev/null && echo "still playing after 300 s" ) >"$root/watchdog" 2>&1 &
  watchdog=$!
  wait "$pid"
  code=$?
  pid=""
  kill "$watchdog" 2>/dev/null
  [ "$code" -eq 0 ] || fail "exit code $code"
  echo "ok: played to its end in $(( $(date +%s) - start )) s, exit code 0"
  [ -s "$root/stderr" ] && { echo "--- it said:"; cat "$root/stderr"; }
  ;;
stop)
  [ -n "$wineserver" ] || skip "no Wine"
  "$wineserver" -k 2>/dev/null
  echo "ok: Wine server stopped"
  ;;
*)
  echo "unknown row $row"
  exit 2
  ;;
esac
exit 0
