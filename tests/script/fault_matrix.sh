#!/usr/bin/env bash
# The real show under faults of its data and its surroundings, one row per run:
#   fault_matrix.sh ROW SHOW DATA_DIR
# SHOW is the built show, DATA_DIR the built data (korvi.ac and data3d/). Each row prepares its
# own working directory from DATA_DIR, runs the show there under the X server of the test run
# (scripts/test.sh gives one) and checks how it ends: exit code, the line it leaves on stderr,
# and that nothing appeared or changed in the working directory that should not have.
# Exit code 77 means skipped (no X server).
#
# Rows:
#   missing_archive    no korvi.ac: one line says so and where it looked, no line per entry; the
#                      show runs on (ended by Escape)
#   short_archive      korvi.ac of 6 bytes: likewise
#   truncated_archive  korvi.ac cut inside an entry: that entry and all after it reported
#   bad_crc            one entry's CRC-32 altered: only that entry reported, with the reason
#   fifo_archive       korvi.ac is a FIFO: refused at once with the reason, never waited on; the
#                      show runs on
#   solid_archive      korvi.ac packed solid: every asset loads (each entry decoded once)
#   no_music           the music entry renamed away: reported; the show stays at order 0
#   mesh_missing       data3d/pallo.3ds absent: reported, the show runs on
#   mesh_truncated     data3d/tikkut.3ds cut in half: the show runs on with what was read
#   no_audio_driver    SDL_AUDIODRIVER names no driver: the silent device plays the music, whose
#                      clock still runs the show to its end
#   no_audio_disk      the disk audio driver pointed at a file that cannot be created
#   no_sound_card      SDL left to find a sound device where there is none (no sound server, no
#                      ALSA card, no PipeWire): the show's one line about it is all of stderr,
#                      none of the sound libraries' own reports; the show plays on
#   no_display         DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR unset: a clear error and exit
#                      code 1 at once, and no line on stderr but the show's own
#   f2_readonly        F2 twice in a working directory that cannot be written: no file, the
#                      show goes on
#   f2_disk_full       F2 where the picture cannot be written whole (a file size limit): no
#                      file left
#   mesh_garbage       data3d/pallo.3ds random bytes, cuuba.3ds a folder, tikkut.3ds a sparse
#                      2 GiB file: one line each with the reason, the show runs on
#   mesh_fifo          data3d/pallo.3ds a FIFO: refused at open with one line, not waited on
#   term_loading       SIGTERM while the meshes' complaints pause the loading (2 s each, 6 s in
#                      all): the show ends within 4 s, exit code 0
#   escape_slow_loading  Escape during the same loading: likewise
#   escape_loading     F2 and Escape pressed while loading: both wait in the queue; the first
#                      frame saves the picture and the show ends a few frames later
#   whole_show         the whole show with its real data and music (dummy audio driver) to its
#                      own end, with nothing on stderr
set -u
row=${1:?usage: fault_matrix.sh ROW SHOW DATA_DIR}
show=${2:?usage: fault_matrix.sh ROW SHOW DATA_DIR}
data=${3:?usage: fault_matrix.sh ROW SHOW DATA_DIR}

if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: no X server (run the tests through scripts/test.sh)"
  exit 77
fi
for f in "$data/korvi.ac" "$data/data3d/pallo.3ds" "$data/data3d/tikkut.3ds" "$data/data3d/cuuba.3ds"; do
  [ -f "$f" ] || { echo "FAIL: no built data: $f"; exit 1; }
done

root=$(mktemp -d)
work=$root/work   # the show's working directory
out=$root/out     # its stderr, stdout and our notes
mkdir -p "$work" "$out"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  chmod -R u+w "$root" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$row]: $*"
  echo "--- stderr:"; cat "$out/stderr" 2>/dev/null
  echo "--- working directory:"; ls -la "$work" 2>/dev/null
  exit 1
}

# --- Archive bytes --------------------------------------------------------------------------

u8()  { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
u16() { od -An -tu2 --endian=little -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 --endian=little -j "$2" -N4 "$1" | tr -d ' '; }
poke() { printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# Lists the file entries of an archive: "NAME HEADER_OFFSET DATA_OFFSET PACKED_SIZE", walking
# the blocks as the reader does.
entries() {
  local file=$1 size pos type flags hsize add next
  size=$(stat -c %s "$file")
  pos=$((7 + $(u16 "$file" 12)))
  while [ $((pos + 11)) -le "$size" ]; do
    type=$(u8 "$file" $((pos + 2)))
    flags=$(u16 "$file" $((pos + 3)))
    hsize=$(u16 "$file" $((pos + 5)))
    add=$(u32 "$file" $((pos + 7)))
    [ "$hsize" -ge 7 ] || break
    next=$((pos + hsize))
    (( flags & 0x8000 )) && next=$((next + add))
    if [ "$type" -eq 116 ]; then
      local nsize name
      nsize=$(u16 "$file" $((pos + 26)))
      name=$(dd if="$file" bs=1 skip=$((pos + 32)) count="$nsize" status=none)
      echo "$name $pos $((pos + hsize)) $add"
    fi
    pos=$next
  done
}

entry_field() {  # entry_field ARCHIVE NAME COLUMN
  entries "$1" | awk -v n="$2" -v c="$3" '$1 == n { print $c; exit }'
}

# --- Running the show -------------------------------------------------------------------------

full_data() {
  cp "$data/korvi.ac" "$work/"
  mkdir -p "$work/data3d"
  cp "$data"/data3d/*.3ds "$work/data3d/"
}

# What is in the working directory: every path with its kind, and the checksum of every file.
manifest() {
  (cd "$work" && find . -mindepth 1 -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

# The show is told to take its data from the working directory (--data .): left to itself it
# would find the built data beside the program first.
start_show() {  # start_show [VAR=VALUE...]: the show in the working directory, in the background
  manifest >"$out/before"
  (cd "$work" && exec env SDL_AUDIODRIVER=dummy "$@" "$show" --data . >"$out/stdout" 2>"$out/stderr") &
  pid=$!
  started=$(date +%s%N)
}

window=""
wait_window() {  # wait_window [--any]: the show's window once it is on the screen (or exists)
  local visible=--onlyvisible
  [ "${1:-}" = --any ] && visible=""
  for _ in $(seq 3000); do
    window=$(xdotool search $visible --pid "$pid" 2>/dev/null | head -n 1)
    [ -z "$window" ] && window=$(xdotool search $visible --class "OpenGL demo" 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the show ended before its window appeared"
    sleep 0.01
  done
  fail "no window"
}

press() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key --window "$window" "$@"
}

alive_for() {  # alive_for SECONDS: the show is still running after that long
  sleep "$1"
  kill -0 "$pid" 2>/dev/null || fail "the show ended by itself (it should have gone on)"
}

# Waits for the show to end within SECONDS and checks its exit code.
expect_end() {  # expect_end CODE SECONDS
  local code=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null; do
    [ "$waited" -ge $((limit * 10)) ] && fail "still running $limit s later"
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$pid"
  status=$?
  pid=""
  ended=$(date +%s%N)
  [ "$status" -eq "$code" ] || fail "exit code $status, expected $code"
}

quit_with_escape() {
  press Escape
  expect_end 0 10
}

expect_stderr() {
  grep -qF -- "$1" "$out/stderr" || fail "no line on stderr with: $1"
}
refuse_stderr() {
  ! grep -qF -- "$1" "$out/stderr" || fail "stderr should not say: $1"
}
# Reports the process must never leave, whatever the row.
clean_stderr() {
  grep -qE 'Sanitizer|runtime error:|Segmentation|Aborted|terminate called|double free' "$out/stderr" &&
    fail "a crash or a sanitizer report"
  return 0
}
# Nothing in the working directory appeared, disappeared or changed.
unchanged() {
  manifest >"$out/after"
  diff "$out/before" "$out/after" >"$out/diff" || { cat "$out/diff"; fail "the working directory changed"; }
}

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# A mesh whose mapping list names more texture coordinates than it has vertices: its load prints
# the complaints and pauses 2 s (Main > Object Mesh > Tri-Mesh > one vertex, two mappings).
stalling_mesh() {
  printf '\x4d\x4d\x2e\0\0\0\x3d\x3d\x28\0\0\0\x00\x41\x22\0\0\0' >"$1"
  printf '\x10\x41\x14\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0' >>"$1"
  printf '\x40\x41\x08\0\0\0\x02\0' >>"$1"
}

# The loading takes 6 s of the meshes' pauses; the show must end within 4 s of the request.
slow_loading_then() {  # slow_loading_then COMMAND...: run once the window exists
  full_data
  for mesh in pallo tikkut cuuba; do stalling_mesh "$work/data3d/$mesh.3ds"; done
  start_show
  wait_window --any
  "$@"
  asked=$(date +%s%N)
  expect_end 0 4
  echo "note: ended $(( (ended - asked) / 1000000 )) ms after the request"
}

# --- The rows ---------------------------------------------------------------------------------

# The rows whose data faults leave some assets unloaded: the show says which and runs on.
run_and_escape() {  # run_and_escape ALIVE_SECONDS
  start_show
  wait_window
  alive_for "$1"
  quit_with_escape
}

case "$row" in
missing_archive)
  mkdir -p "$work/data3d" && cp "$data"/data3d/*.3ds "$work/data3d/"
  run_and_escape 2
  expect_stderr "cannot open korvi.ac in ."
  refuse_stderr "could not load"
  ;;
short_archive)
  full_data
  head -c 6 "$data/korvi.ac" >"$work/korvi.ac"
  run_and_escape 2
  expect_stderr "could not load anoth2.xm from korvi.ac"
  expect_stderr "could not load greets.raw from korvi.ac"
  ;;
truncated_archive)
  full_data
  # Cut in the middle of the packed data of the fifth texture: the music and the first four
  # textures still load; that one and every one after it cannot.
  read -r name _ offset packed < <(entries "$data/korvi.ac" | sed -n 6p)
  [ -n "$name" ] || fail "korvi.ac has fewer than six entries"
  head -c $((offset + packed / 2)) "$data/korvi.ac" >"$work/korvi.ac"
  run_and_escape 3
  expect_stderr "could not load $name from korvi.ac"
  expect_stderr "could not load hundo.raw from korvi.ac"
  refuse_stderr "could not load anoth2.xm"
  refuse_stderr "could not load $(entries "$data/korvi.ac" | sed -n 5p | cut -d' ' -f1)"
  ;;
bad_crc)
  full_data
  header=$(entry_field "$work/korvi.ac" greets.raw 2)
  [ -n "$header" ] || fail "no greets.raw in korvi.ac"
  poke "$work/korvi.ac" $((header + 16)) $(( $(u8 "$work/korvi.ac" $((header + 16))) ^ 1 ))
  run_and_escape 3
  expect_stderr "could not load greets.raw from korvi.ac: CRC-32 mismatch; going on"
  [ "$(grep -c 'could not load' "$out/stderr")" -eq 1 ] || fail "more than greets.raw reported missing"
  ;;
fifo_archive)
  mkdir -p "$work/data3d" && cp "$data"/data3d/*.3ds "$work/data3d/"
  mkfifo "$work/korvi.ac"
  run_and_escape 2
  expect_stderr "cannot open korvi.ac in . (not a regular file)"
  refuse_stderr "could not load"
  ;;
solid_archive)
  full_data
  arc=$(dirname "$show")/arc
  [ -x "$arc" ] || fail "no arc beside the show"
  mkdir -p "$root/entries"
  (cd "$root/entries" && "$arc" x "$data/korvi.ac" >/dev/null) || fail "arc x of the built korvi.ac failed"
  rm "$work/korvi.ac"
  members=$(entries "$data/korvi.ac" | while read -r name _; do printf '%s=%s ' "$name" "$root/entries/$name"; done)
  # shellcheck disable=SC2086 # one word per member
  "$arc" a --solid "$work/korvi.ac" $members >/dev/null || fail "arc a --solid failed"
  run_and_escape 3
  refuse_stderr "could not load"
  ;;
no_music)
  full_data
  header=$(entry_field "$work/korvi.ac" anoth2.xm 2)
  [ -n "$header" ] || fail "no anoth2.xm in korvi.ac"
  poke "$work/korvi.ac" $((header + 32 + 5)) "$(printf %d "'0")"  # anoth2.xm -> anoth0.xm
  run_and_escape 3
  expect_stderr "could not load anoth2.xm from korvi.ac"
  [ "$(grep -c 'could not load' "$out/stderr")" -eq 1 ] || fail "more than the music reported missing"
  ;;
mesh_missing)
  full_data
  rm "$work/data3d/pallo.3ds"
  run_and_escape 2
  expect_stderr "could not load data3d/pallo.3ds"
  ;;
mesh_truncated)
  full_data
  size=$(stat -c %s "$data/data3d/tikkut.3ds")
  head -c $((size / 2)) "$data/data3d/tikkut.3ds" >"$work/data3d/tikkut.3ds"
  run_and_escape 3
  refuse_stderr "could not load"
  ;;
no_audio_driver)
  full_data
  start_show SDL_AUDIODRIVER=no-such-driver
  wait_window
  alive_for 5
  # The music clock runs on the silent device: the scenes follow it to the end of the show.
  expect_end 0 240
  duration=$(ms_since "$started")
  [ "$duration" -ge 60000 ] || fail "the show ended after only $duration ms"
  expect_stderr "no sound device"
  refuse_stderr "could not load"
  echo "note: the show played to its end in $duration ms on the silent device"
  ;;
no_audio_disk)
  full_data
  start_show SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/no-such-directory/sound.raw" SDL_DISKAUDIODELAY=0
  wait_window
  alive_for 3
  quit_with_escape
  expect_stderr "no sound device"
  [ ! -e "$out/no-such-directory" ] || fail "the disk driver made its directory"
  ;;
no_sound_card)
  full_data
  manifest >"$out/before"
  # Every way SDL has to a device leads nowhere: the sound servers' sockets do not exist and
  # ALSA is asked for a card that no machine has.
  (cd "$work" && exec env -u SDL_AUDIODRIVER -u AUDIODEV PULSE_SERVER="unix:$root/no-server" \
     PIPEWIRE_REMOTE="$root/no-pipewire" ALSA_CARD=99 AUDIODEVICE="$root/no-sndio" "$show" --data . \
     >"$out/stdout" 2>"$out/stderr") &
  pid=$!
  started=$(date +%s%N)
  wait_window
  alive_for 2
  quit_with_escape
  [ "$(cat "$out/stderr")" = "show: no sound device; the music plays on in silence" ] ||
    fail "stderr holds more than the show's line about the sound device"
  ;;
no_display)
  full_data
  manifest >"$out/before"
  (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy "$show" --data . \
     >"$out/stdout" 2>"$out/stderr") &
  pid=$!
  started=$(date +%s%N)
  expect_end 1 10
  expect_stderr "show: no display"
  grep -qv '^show: ' "$out/stderr" && fail "a line on stderr that is not the show's own"
  echo "note: ended $(ms_since "$started") ms after its start"
  ;;
f2_readonly)
  full_data
  if [ "$(id -u)" -ne 0 ]; then
    chmod a-w "$work"
    start_show
  else
    # Root writes anywhere a mode forbids it: a read-only bind mount of the working directory
    # in a mount namespace of the show's own stops it.
    unshare -m true 2>/dev/null || { echo "skipped: no mount namespace for a read-only directory"; exit 77; }
    manifest >"$out/before"
    (cd "$root" && exec unshare -m sh -c 'mount --bind work work && mount -o remount,bind,ro work &&
       cd work && exec env SDL_AUDIODRIVER=dummy "$0" --data .' "$show" >"$out/stdout" 2>"$out/stderr") &
    pid=$!
    started=$(date +%s%N)
  fi
  wait_window
  alive_for 1
  press F2
  sleep 1
  press F2
  alive_for 1
  quit_with_escape
  expect_stderr "could not create screen01.raw"
  expect_stderr "could not create screen02.raw"
  ;;
f2_disk_full)
  full_data
  # A file size limit of 100 KiB stops the picture's write part way, as a full disk would
  # (SIGXFSZ ignored, so the write fails instead of the process ending).
  manifest >"$out/before"
  (cd "$work" && exec sh -c 'trap "" XFSZ; ulimit -f 200; exec env SDL_AUDIODRIVER=dummy "$0" --data .' \
     "$show" >"$out/stdout" 2>"$out/stderr") &
  pid=$!
  started=$(date +%s%N)
  wait_window
  alive_for 1
  press F2
  alive_for 1
  quit_with_escape
  expect_stderr "could not write screen01.raw"
  # The half-written picture is not left behind.
  [ ! -e "$work/screen01.raw" ] || fail "screen01.raw left behind"
  ;;
mesh_garbage)
  full_data
  # No byte 0x4D, so that the noise cannot start with the main chunk by chance.
  head -c 5000 /dev/urandom | tr '\115' '\116' >"$work/data3d/pallo.3ds"
  rm "$work/data3d/cuuba.3ds" && mkdir "$work/data3d/cuuba.3ds"
  rm "$work/data3d/tikkut.3ds" && truncate -s 2G "$work/data3d/tikkut.3ds"
  run_and_escape 2
  expect_stderr "could not load data3d/pallo.3ds from"
  expect_stderr "data3d/pallo.3ds from $(cd "$work" && pwd -P): not a 3D Studio mesh"
  expect_stderr "data3d/cuuba.3ds from $(cd "$work" && pwd -P): Is a directory"
  expect_stderr "data3d/tikkut.3ds from $(cd "$work" && pwd -P): not a 3D Studio mesh"
  [ "$(grep -c 'could not load' "$out/stderr")" -eq 3 ] || fail "not one line for each mesh"
  ;;
mesh_fifo)
  full_data
  rm "$work/data3d/pallo.3ds" && mkfifo "$work/data3d/pallo.3ds"
  run_and_escape 2
  expect_stderr "could not load data3d/pallo.3ds from $(cd "$work" && pwd -P): a FIFO, not a regular file"
  ;;
term_loading)
  slow_loading_then eval 'kill -TERM "$pid"'
  ;;
escape_slow_loading)
  slow_loading_then eval 'xdotool key --window "$window" Escape'
  ;;
escape_loading)
  full_data
  start_show
  # The keys go to the window as soon as it exists, before it is shown and long before the
  # loading ends; no message is read until the first frame.
  wait_window --any
  xdotool key --window "$window" F2 Escape
  pressed=$(date +%s%N)
  # Both keys waited in the queue: the first frame's pump saves the picture, the next ones
  # close the window; the show ends a few frames after that.
  shot=""
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$shot" ] && [ -e "$work/screen01.raw" ]; then shot=$(date +%s%N); fi
    [ "$(ms_since "$pressed")" -lt 120000 ] || fail "still running 120 s after Escape"
    sleep 0.01
  done
  expect_end 0 1
  [ -f "$work/screen01.raw" ] || fail "F2 pressed while loading was lost"
  [ "$(stat -c %s "$work/screen01.raw")" -eq 921600 ] || fail "screen01.raw is not 921600 bytes"
  [ ! -e "$work/screen02.raw" ] || fail "more than one picture"
  [ -n "$shot" ] || shot=$ended
  after_shot=$(( (ended - shot) / 1000000 ))
  # A few frames and the exit: the bound only tells that from playing on (the show is a minute
  # and a half), and holds for a sanitizer build on a machine with a CPU hog per core (15 s seen
  # there, against 10 s allowed before).
  [ "$after_shot" -le 30000 ] || fail "ended $after_shot ms after the first frame's picture"
  echo "note: ended $(( (ended - pressed) / 1000000 )) ms after Escape, $after_shot ms after the first frame"
  rm "$work/screen01.raw"
  ;;
whole_show)
  full_data
  start_show
  wait_window
  expect_end 0 300
  duration=$(ms_since "$started")
  [ "$duration" -ge 60000 ] || fail "the show ended after only $duration ms"
  [ ! -s "$out/stderr" ] || fail "the show wrote to stderr"
  echo "note: the whole show played in $duration ms"
  ;;
*)
  echo "unknown row $row"
  exit 2
  ;;
esac

clean_stderr
unchanged
echo "ok [$row]: $(head -c 300 "$out/stderr" | tr '\n' '|')"
exit 0
