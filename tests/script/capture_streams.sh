#!/usr/bin/env bash
# capture, run for real on a short stretch of the show at a low frame rate: the video holds one
# H.264 picture stream and one AAC sound stream of the stretch's length, with sound in it; two
# runs decode to the same frames and samples, also at another size with supersampling; a still
# is a 640x480 PNG, the same every run; and the failures (no assets, an output that cannot be
# written, no ffmpeg, ffmpeg dying) end with a message and a non-zero exit, leaving no
# half-written file.
# Usage: capture_streams.sh CAPTURE DATA_DIR. Exit code 77: ffmpeg is not installed.
set -u
capture=$1
data=$2
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

fps=10
until=2.5
frames=25

# --- a stretch of the show, twice --------------------------------------------------------------
for run in a b; do
  "$capture" --quiet --fps $fps --until $until --data "$data" -o "run $run.mp4" >/dev/null 2>"err-$run.txt" \
    || { fail "run $run exited with $?"; cat "err-$run.txt"; }
done
[ -s "run a.mp4" ] || { echo "FAIL: no video written"; exit 1; }

streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels \
  -of csv=p=0 "run a.mp4")
# The third stream is MP4's chapter track (the stretch's one scene).
expected_streams=$'h264,video,640,480\naac,audio,44100,2\nbin_data,data'
[ "$streams" = "$expected_streams" ] || fail "streams are"$'\n'"$streams"$'\n'"not"$'\n'"$expected_streams"

count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "run a.mp4")
[ "$count" = "$frames" ] || fail "$count video frames, not $frames"

# Both streams last the stretch (AAC adds less than one 1024-sample frame of padding).
for kind in v a; do
  duration=$(ffprobe -v error -select_streams $kind:0 -show_entries stream=duration -of csv=p=0 "run a.mp4")
  awk -v d="$duration" -v want=$until 'BEGIN { exit !(d >= want - 0.001 && d <= want + 0.03) }' \
    || fail "stream $kind lasts $duration s, not $until"
done

# The music plays from the first frame: the stretch is not silent.
peak=$(ffmpeg -hide_banner -nostdin -i "run a.mp4" -map 0:a -af volumedetect -f null - 2>&1 \
  | sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p')
awk -v p="${peak:--200}" 'BEGIN { exit !(p > -30) }' || fail "the sound peaks at ${peak:-?} dB: silent"

# The same frames and samples every run.
for stream in v a; do
  ffmpeg -hide_banner -nostdin -loglevel error -i "run a.mp4" -map 0:$stream -f framemd5 "a.$stream.md5"
  ffmpeg -hide_banner -nostdin -loglevel error -i "run b.mp4" -map 0:$stream -f framemd5 "b.$stream.md5"
  cmp -s "a.$stream.md5" "b.$stream.md5" || fail "two runs differ in stream $stream"
done

# --- another size, supersampled: the frame's size, and the same frames every run -----------------
# One run in one process, one split over two: the frames travel from the workers at that size.
for run in a b; do
  [ $run = a ] && jobs=1 || jobs=2
  "$capture" --quiet --fps $fps --until 1 --size 1280x720 --supersample 2 --jobs $jobs --data "$data" \
    -o "size $run.mp4" >/dev/null 2>"err-$run.txt" || { fail "sized run $run exited with $?"; cat "err-$run.txt"; }
done
sized=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "size a.mp4")
[ "$sized" = "1280,720" ] || fail "--size 1280x720 made a '$sized' video"
sized=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "size b.mp4")
[ "$sized" = "1280,720" ] || fail "--size 1280x720 --jobs 2 made a '$sized' video"
ffmpeg -hide_banner -nostdin -loglevel error -i "size a.mp4" -map 0:v -f framemd5 size-a.md5
ffmpeg -hide_banner -nostdin -loglevel error -i "size b.mp4" -map 0:v -f framemd5 size-b.md5
cmp -s size-a.md5 size-b.md5 || fail "runs at --size 1280x720 --supersample 2 in one and two processes differ"

# --- stills ------------------------------------------------------------------------------------
for run in 1 2; do
  "$capture" --quiet --fps $fps --still 1.2 --data "$data" -o "still$run.png" >/dev/null 2>"err-still.txt" \
    || { fail "still run $run exited with $?"; cat err-still.txt; }
done
still=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 still1.png)
[ "$still" = "png,640,480" ] || fail "the still is '$still', not a 640x480 PNG"
cmp -s still1.png still2.png || fail "two stills of the same moment differ"
"$capture" --quiet --fps $fps --still 0.5 --data "$data" -o still3.png >/dev/null 2>&1
cmp -s still1.png still3.png && fail "stills at 0.5 s and 1.2 s are the same picture"

# --- failures ----------------------------------------------------------------------------------
# expect_failure NAME TEXT FILE COMMAND...: the command exits non-zero, says TEXT on stderr and
# leaves no FILE.
expect_failure() {
  local name=$1 text=$2 file=$3
  shift 3
  "$@" >/dev/null 2>err.txt
  local code=$?
  [ $code -ne 0 ] || fail "$name: exit code 0"
  grep -q "$text" err.txt || { fail "$name: no '$text' on stderr"; cat err.txt; }
  [ ! -e "$file" ] || fail "$name: left $file behind"
}
expect_failure "no assets" "no korvi.ac" x.mp4 \
  "$capture" --quiet --until 1 --data "$dir" -o x.mp4
echo "a file, not a folder" > afile
expect_failure "output folder is a file" "cannot write" "$dir/afile/x.mp4" \
  "$capture" --quiet --until 1 --data "$data" -o "$dir/afile/x.mp4"
expect_failure "no ffmpeg" "cannot run" x.mp4 \
  env CAPTURE_FFMPEG="$dir/no-ffmpeg" "$capture" --quiet --until 1 --data "$data" -o x.mp4
expect_failure "ffmpeg dies" "ffmpeg" x.mp4 \
  env CAPTURE_FFMPEG=false "$capture" --quiet --until 1 --data "$data" -o x.mp4
# A file that ffmpeg never opened is not the render's to remove.
echo "an older file" > kept.mp4
env CAPTURE_FFMPEG=false "$capture" --quiet --until 1 --data "$data" -o kept.mp4 >/dev/null 2>&1 \
  && fail "ffmpeg dies before opening the output: exit code 0"
[ "$(cat kept.mp4 2>/dev/null)" = "an older file" ] || fail "an existing output was removed though ffmpeg never wrote it"
expect_failure "bad option" "unknown option" x.mp4 "$capture" --frames 3

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: $frames frames of H.264 and AAC, the same every run; stills; failures reported"
