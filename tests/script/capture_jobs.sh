#!/usr/bin/env bash
# capture's command line, run for real: a table of options with their exit codes, messages and
# files left behind; a render split over two processes gives the very frames and samples of one
# process; a still past the end of the show is refused before any rendering; SIGINT, SIGTERM and
# SIGHUP stop a render, leave no file and no process behind, and exit with 130, 143 and 129; an
# earlier file of the output's name survives an interrupted run and a full disk.
# Usage: capture_jobs.sh CAPTURE DATA_DIR. Exit code 77: ffmpeg is not installed.
set -u
capture=$1
data=$2
command -v ffmpeg >/dev/null || { echo "skipped: no ffmpeg"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Data folders that cannot be used: korvi.ac a FIFO (opened, it would wait for a writer for good)
# or a folder, and a mesh of random bytes.
for kind in fifo folder garbage; do
  mkdir -p "$kind/data3d" && cp "$data"/data3d/*.3ds "$kind/data3d/"
done
mkfifo fifo/korvi.ac
mkdir folder/korvi.ac
cp "$data/korvi.ac" garbage/
head -c 5000 /dev/urandom | tr '\115' '\116' >garbage/data3d/pallo.3ds

# --- the command line ----------------------------------------------------------------------------
# Each row: exit code | text on stdout (or -) | text on stderr (or -) | file that must exist
# afterwards (or -) | file that must not (or -) | arguments.
while IFS='|' read -r code out err made absent args; do
  [ -n "$code" ] || continue
  eval "set -- $args"
  "$capture" --data "$data" --quiet "$@" >out.txt 2>err.txt
  got=$?
  what="capture $args"
  [ "$got" = "$code" ] || { fail "$what: exit $got, not $code"; cat err.txt; }
  [ "$out" = "-" ] && [ -s out.txt ] && fail "$what: wrote to stdout: $(head -c 200 out.txt)"
  [ "$out" = "-" ] || grep -q -- "$out" out.txt || fail "$what: no '$out' on stdout"
  [ "$err" = "-" ] || grep -q -- "$err" err.txt || { fail "$what: no '$err' on stderr"; cat err.txt; }
  [ "$made" = "-" ] || [ -s "$made" ] || fail "$what: no $made"
  [ "$absent" = "-" ] || [ ! -e "$absent" ] || fail "$what: left $absent behind"
done <<'TABLE'
0|Usage: capture|-|-|-|--help
0|capture (Zolda qvx) [0-9]|-|-|-|--version
2|-|unknown option '--frames'|-|-|--frames 3
2|-|not a video file name|-|x.xyz|-o x.xyz
2|-|--still SECONDS for a PNG|-|clip.png|-o clip.png
2|-|written as a PNG|-|a.mp4|--still 1 -o a.mp4
2|-|--until needs a number of seconds above 0, not '-3'|-|-|--until -3
1|-|--still 540 is past the end of the show|-|-|--still 9:00
2|-|--until needs a number of seconds above 0, not '0'|-|-|--until 0
2|-|--still needs a number of seconds from 0 on, not 'soon'|-|-|--still soon
2|-|--from 5 must come before --until 3|-|-|--from 5 --until 3
2|-|--jobs needs a whole number|-|-|--jobs 0
2|-|--size 641x480: both sides must be even|-|odd.mp4|--size 641x480 -o odd.mp4
2|-|--size 1920x1081: both sides must be even|-|odd.png|--size 1920x1081 --still 1 -o odd.png
2|-|--size 160x120 is too small: at least 320x240|-|tiny.mp4|--size 160x120 -o tiny.mp4
2|-|--size needs WIDTHxHEIGHT in pixels, like 1920x1080, not '1920'|-|-|--size 1920
2|-|--size 30000x22500 needs a 30000x22500 picture, larger than the largest the GL draws|-|huge.mp4|--size 30000x22500 -o huge.mp4
2|-|--size 8192x6144 with --supersample 4 needs a 32768x24576 picture, larger than|-|big.png|--size 8192x6144 --supersample 4 --still 1 -o big.png
2|-|--supersample needs a whole number from 1 to 8, not '0'|-|-|--supersample 0
2|-|--size 640x480 with --supersample 8 needs a 5120x3840 picture in a 640x480 frame: more pixels than capture draws|-|s8.png|--supersample 8 --still 1 -o s8.png
2|-|--size 7680x4320 needs a 5760x4320 picture in a 7680x4320 frame: more pixels|-|8k.mp4|--size 7680x4320 -o 8k.mp4
1|-|past the end of the show, which runs [0-9]:|-|late.png|--still 100000 -o late.png
1|-|past the end of the show|-|late.mp4|--from 100000 -o late.mp4
1|-|cannot open korvi.ac in .*/fifo: not a regular file|-|f.png|--still 1 --data fifo -o f.png
1|-|cannot open korvi.ac in .*/folder: not a regular file|-|f.png|--still 1 --data folder -o f.png
1|-|cannot use data3d/pallo.3ds in .*/garbage: not a 3D Studio mesh|-|g.png|--still 1 --data garbage -o g.png
0|-|-|new/folder/s.png|-|--fps 10 --still 0.5 -o new/folder/s.png
0|-|-|short.mkv|-|--fps 10 --until 0.5 -o short.mkv
0|-|-|wide.png|-|--fps 10 --still 0.5 --size 1280x720 -o wide.png
0|-|-|split.mkv|-|--fps 10 --until 0.5 --size 800x600 --supersample 2 --jobs 2 -o split.mkv
0|-|-|tiny.mkv|-|--fps 10 --from 0.00001 --until 0.5 --jobs 2 -o tiny.mkv
TABLE

# --- two processes give the frames and samples of one --------------------------------------------
# 5 s at 10 fps from 1.5 s: 50 frames in blocks of 30, the second block from the second worker.
for jobs in 1 2; do
  "$capture" --quiet --fps 10 --from 1.5 --until 6.5 --jobs $jobs --data "$data" -o "jobs$jobs.mp4" \
    >/dev/null 2>err.txt || { fail "--jobs $jobs exited with $?"; cat err.txt; }
  for stream in v a; do
    ffmpeg -hide_banner -nostdin -loglevel error -i "jobs$jobs.mp4" -map 0:$stream -f framemd5 \
      "jobs$jobs.$stream.md5"
  done
done
frames=$(grep -vc '^#' jobs1.v.md5)
[ "$frames" = 50 ] || fail "--from 1.5 --until 6.5 at 10 fps gave $frames frames, not 50"
cmp -s jobs1.v.md5 jobs2.v.md5 || fail "--jobs 2 and --jobs 1 give different frames"
cmp -s jobs1.a.md5 jobs2.a.md5 || fail "--jobs 2 and --jobs 1 give different sound"

# --- interrupted -------------------------------------------------------------------------------
# interrupt SIGNAL CODE JOBS: a long render stopped by the signal once it has written frames, over
# an earlier file of the output's name: that file is left as it was, and nothing else is left.
interrupt() {
  local signal=$1 code=$2 jobs=$3 out="$dir/stopped-$1.mp4"
  echo earlier >"$out"
  "$capture" --fps 60 --jobs "$jobs" --data "$data" -o "$out" >/dev/null 2>err.txt &
  local pid=$!
  # The render goes to a hidden name beside the output until it is complete.
  for _ in $(seq 1 300); do
    [ -n "$(find "$dir" -maxdepth 1 -name ".capture-*-stopped-$1.mp4" -size +0)" ] && break
    sleep 0.1
  done
  sleep 0.5
  kill -s "$signal" $pid
  wait $pid
  local got=$?
  [ "$got" = "$code" ] || fail "$signal with --jobs $jobs: exit $got, not $code"
  grep -q "stopped by SIG$signal" err.txt || { fail "$signal: no message"; cat err.txt; }
  [ "$(cat "$out")" = earlier ] || fail "$signal with --jobs $jobs: the earlier $out was changed"
  [ -z "$(find "$dir" -maxdepth 1 -name '.capture-*')" ] || fail "$signal: left its temporary file"
  rm -f "$out"
  # Nothing started for this render is still running, once its processes have been reaped: no
  # worker, no ffmpeg (waited for up to 10 s).
  local left=""
  for _ in $(seq 100); do
    left=""
    pgrep -f -- "--data $data --quiet --worker" >/dev/null && left="a worker"
    pgrep -f -- "stopped-$signal.mp4" >/dev/null && left="$left ffmpeg"
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || fail "$signal: still running 10 s later: $left"
}
interrupt INT 130 1
interrupt TERM 143 2
# A closed terminal or a dropped ssh session.
interrupt HUP 129 1

# --- a stretch past the end ---------------------------------------------------------------------
# --until beyond the show's end (1e20 s at 1 fps is more frames than a 64-bit count holds): said,
# and the render runs on to the show's end rather than stopping after a frame. Stopped once it
# has said so (the whole show takes a minute at 1 fps).
"$capture" --fps 1 --until 100000000000000000000 --data "$data" -o "$dir/long.mkv" >/dev/null 2>err.txt &
pid=$!
for _ in $(seq 1 300); do
  grep -q "rendering to its end" err.txt && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
grep -q -- "--until 1e+20 is past the end of the show, which runs [0-9]:[0-9.]* ([0-9.]* s); rendering to its end" err.txt ||
  { fail "--until 1e20: not said"; cat err.txt; }
kill -0 $pid 2>/dev/null || fail "--until 1e20: ended at once"
kill -TERM $pid 2>/dev/null
wait $pid
[ ! -e "$dir/long.mkv" ] || fail "--until 1e20: left long.mkv behind"

# --- a full disk ---------------------------------------------------------------------------------
# full_disk FILE ARGS...: the output FILE on a tmpfs of 64 KiB that already holds an earlier FILE
# (in a mount namespace of the run's own). The run fails with one line and leaves the earlier file
# as it was, and nothing else. Skipped where no tmpfs can be mounted.
full_disk() {
  local file=$1
  shift
  rm -f left.txt kept.txt
  unshare -m sh -c '
    file=$1; shift
    mkdir -p full && mount -t tmpfs -o size=64k tmpfs full || exit 77
    echo earlier >"full/$file"
    "$@" -o "full/$file" >/dev/null 2>err.txt
    code=$?
    ls -A full >left.txt
    cat "full/$file" >kept.txt
    exit $code' sh "$file" "$capture" --quiet --data "$data" "$@" 2>/dev/null
  local got=$?
  if [ "$got" = 77 ] && [ ! -e left.txt ]; then
    echo "note: no tmpfs for the full-disk rows"
    return
  fi
  [ "$got" = 1 ] || { fail "$file on a full disk: exit $got, not 1"; cat err.txt; }
  grep -q "^capture: " err.txt || fail "$file on a full disk: no line of capture's own"
  [ "$(cat left.txt)" = "$file" ] || fail "$file on a full disk: left $(tr '\n' ' ' <left.txt)"
  [ "$(cat kept.txt)" = earlier ] || fail "$file on a full disk: the earlier file was changed"
}
full_disk still.png --fps 10 --still 0.5
grep -q "cannot write .*full/still.png: No space left on device" err.txt ||
  { fail "a still on a full disk: not said why"; cat err.txt; }
full_disk video.mkv --fps 10 --until 3

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: command line table; --jobs 2 the same as --jobs 1; interrupted renders leave nothing"
