#!/usr/bin/env bash
# capture on the machine it is given: the default --jobs follows the cores of the process's
# affinity (taskset) and the memory; --jobs beyond the memory is refused before anything is
# written; a worker killed half-way (as the kernel's out-of-memory killer does) ends the render
# with a message naming it and leaves no file; three segments rendered by GNU parallel and
# joined make the file one process makes (the same frames, sound and chapters), also for a
# stretch that runs to the show's own end; segments that do not make up one render are refused.
# Usage: capture_batch.sh CAPTURE DATA_DIR. Exit code 77: ffmpeg is not installed.
set -u
capture=$1
data=$2
for tool in ffmpeg ffprobe parallel; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cores=$(nproc)

# --- the default --jobs --------------------------------------------------------------------------
# The first two cores this shell may use (the affinity list reads like "0-3,8").
pair=$(taskset -c -p $$ 2>/dev/null | sed 's/.*: //' | tr ',' '\n' \
  | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | head -2 | paste -sd,)
if [ "$cores" -ge 2 ] && [ "${pair#*,}" != "$pair" ]; then
  taskset -c "$pair" "$capture" --fps 10 --until 0.5 --data "$data" -o two.mp4 2>err.txt >/dev/null \
    || { fail "under taskset exited with $?"; cat err.txt; }
  grep -q "in 2 processes" err.txt || { fail "two cores of affinity did not give 2 jobs"; cat err.txt; }
  # 1200 MB hold the 1080p encoder and two workers.
  CAPTURE_MEMORY_MB=1200 "$capture" --fps 10 --until 0.5 --size 1920x1080 --data "$data" -o mem.mp4 \
    2>err.txt >/dev/null || { fail "with 1200 MB exited with $?"; cat err.txt; }
  grep -q "in 2 processes" err.txt || { fail "1200 MB at 1080p did not give 2 jobs"; cat err.txt; }
fi

# --- too many jobs for the memory ------------------------------------------------------------------
CAPTURE_MEMORY_MB=3000 "$capture" --size 3840x2160 --jobs 8 --data "$data" -o big.mp4 >/dev/null 2>err.txt
got=$?
[ $got = 2 ] || fail "--jobs 8 at 2160p in 3000 MB: exit $got, not 2"
grep -q -- "--jobs 8 at 3840x2160 needs about .* but 2.9 GB is available: at most 1 fit" err.txt \
  || { fail "no clear refusal"; cat err.txt; }
[ ! -e big.mp4 ] || fail "the refused render left big.mp4"

# --- a worker killed ------------------------------------------------------------------------------
"$capture" --quiet --jobs 2 --data "$data" -o killed.mp4 >/dev/null 2>err.txt &
pid=$!
worker=""
for _ in $(seq 300); do
  worker=$(pgrep -P $pid -f -- "--worker 1/2") && break
  sleep 0.1
done
[ -n "$worker" ] && kill -KILL "$worker"
wait $pid
got=$?
[ $got = 1 ] || fail "a killed worker: exit $got, not 1"
grep -q "worker 2 of 2 was killed by SIGKILL, as the kernel kills a process when memory runs out" err.txt \
  || { fail "a killed worker: no message naming it"; cat err.txt; }
[ ! -e killed.mp4 ] || fail "a killed worker left killed.mp4"

# --- segments over GNU parallel, joined -----------------------------------------------------------
decoded() {  # FILE: the frames' and the sound's checksums
  ffmpeg -hide_banner -nostdin -loglevel error -i "$1" -map 0:v -f framemd5 -
  ffmpeg -hide_banner -nostdin -loglevel error -i "$1" -map 0:a -f framemd5 -
}
# Each row: the stretch's options | the output's extension.
while read -r stretch ext; do
  [ -n "$stretch" ] || continue
  stretch=${stretch//,/ }
  rm -f seg*.mkv one.$ext joined.$ext
  parallel --will-cite --halt now,fail=1 "$capture" --quiet $stretch --data "$data" \
    --segment {}/3 -o seg{}.mkv ::: 1 2 3 >/dev/null 2>err.txt \
    || { fail "$stretch: a segment failed"; cat err.txt; continue; }
  "$capture" --quiet $stretch --data "$data" -o one.$ext >/dev/null 2>err.txt \
    || { fail "$stretch: one process exited with $?"; cat err.txt; }
  "$capture" --quiet --join seg2.mkv seg3.mkv seg1.mkv --data "$data" -o joined.$ext >/dev/null 2>err.txt \
    || { fail "$stretch: --join exited with $?"; cat err.txt; continue; }
  [ "$(decoded one.$ext | md5sum)" = "$(decoded joined.$ext | md5sum)" ] \
    || fail "$stretch: the joined file decodes to other frames or sound than one process's"
  chapters() { ffprobe -v error -show_chapters -of csv=p=0 "$1"; }
  [ "$(chapters one.$ext)" = "$(chapters joined.$ext)" ] || fail "$stretch: the chapters differ"
done <<'TABLE'
--fps,10,--from,30,--until,36 mp4
--fps,10,--from,85 mkv
TABLE
# Chapters across the cut in the joined file.
[ "$(ffprobe -v error -show_chapters -of csv=p=0 joined.mkv | wc -l)" = 1 ] || fail "the end's chapters"
# Refused: a segment missing, a file that is no segment, segments of two renders.
cp seg1.mkv end1.mkv
"$capture" --quiet --fps 10 --from 84 --segment 2/3 --data "$data" -o other2.mkv >/dev/null 2>&1
while IFS='|' read -r message args; do
  eval "set -- $args"
  "$capture" --quiet --data "$data" --join "$@" -o refused.mp4 >/dev/null 2>err.txt
  got=$?
  [ $got = 1 ] || fail "--join $args: exit $got, not 1"
  grep -q -- "$message" err.txt || { fail "--join $args: no '$message'"; cat err.txt; }
  [ ! -e refused.mp4 ] || fail "--join $args left refused.mp4"
done <<'TABLE'
are not 1/N … N/N of one render|seg1.mkv seg3.mkv
is not a segment made by capture --segment|seg1.mkv one.mkv seg3.mkv
is a segment of another render|end1.mkv other2.mkv seg3.mkv
cannot read .*nowhere.mkv|seg1.mkv nowhere.mkv seg3.mkv
TABLE

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: --jobs from the affinity and the memory; too many refused; a killed worker named; segments joined"
