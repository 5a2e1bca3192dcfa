#!/usr/bin/env bash
# capture's command line, run for real: a table of options with their exit codes, messages and
# files left behind; a render split over two processes gives the very frames and samples of one
# process; a still past the end of the show is refused before any rendering; SIGINT and SIGTERM
# stop a render, leave no file and no process behind, and exit with 130 and 143.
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
1|-|past the end of the show, which runs [0-9]:|-|late.png|--still 100000 -o late.png
1|-|past the end of the show|-|late.mp4|--from 100000 -o late.mp4
0|-|-|new/folder/s.png|-|--fps 10 --still 0.5 -o new/folder/s.png
0|-|-|short.mkv|-|--fps 10 --until 0.5 -o short.mkv
0|-|-|wide.png|-|--fps 10 --still 0.5 --size 1280x720 -o wide.png
0|-|-|split.mkv|-|--fps 10 --until 0.5 --size 800x600 --supersample 2 --jobs 2 -o split.mkv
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
# interrupt SIGNAL CODE JOBS: a long render stopped by the signal once it has written frames.
interrupt() {
  local signal=$1 code=$2 jobs=$3 out="$dir/stopped-$1.mp4"
  "$capture" --fps 60 --jobs "$jobs" --data "$data" -o "$out" >/dev/null 2>err.txt &
  local pid=$!
  for _ in $(seq 1 300); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  sleep 0.5
  kill -s "$signal" $pid
  wait $pid
  local got=$?
  [ "$got" = "$code" ] || fail "$signal with --jobs $jobs: exit $got, not $code"
  grep -q "stopped by SIG$signal" err.txt || { fail "$signal: no message"; cat err.txt; }
  [ ! -e "$out" ] || fail "$signal with --jobs $jobs: left $out behind"
  # Nothing started for this render is still running, once its processes have been reaped: no
  # worker, no ffmpeg (waited for up to 10 s).
  local left=""
  for _ in $(seq 100); do
    left=""
    pgrep -f -- "--data $data --quiet --worker" >/dev/null && left="a worker"
    pgrep -f -- "$out" >/dev/null && left="$left ffmpeg"
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || fail "$signal: still running 10 s later: $left"
}
interrupt INT 130 1
interrupt TERM 143 2

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: command line table; --jobs 2 the same as --jobs 1; interrupted renders leave nothing"
