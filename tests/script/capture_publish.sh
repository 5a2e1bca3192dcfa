#!/usr/bin/env bash
# capture for publishing, run for real on short stretches: a fractional frame rate is the
# stream's exact rate in MP4 and Matroska, with the frames and sound of that rate; -o x.flac or
# x.wav holds the music of the chosen stretch alone, sample for sample; MP4 and Matroska carry
# the scenes as chapters, each from its first frame.
# Usage: capture_publish.sh CAPTURE DATA_DIR. Exit code 77: ffmpeg is not installed.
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
probe() { ffprobe -v error "$@" -of csv=p=0; }

# --- fractional rates --------------------------------------------------------------------------
# Each row: --fps | output | frames in the first second (ceil(rate)).
while read -r fps out frames; do
  "$capture" --quiet --fps "$fps" --until 1 --data "$data" -o "$out" >/dev/null 2>err.txt \
    || { fail "--fps $fps exited with $?"; cat err.txt; continue; }
  got=$(probe -select_streams v:0 -show_entries stream=r_frame_rate,avg_frame_rate "$out")
  want="${fps%%/*}/${fps#*/}"; [ "$fps" = "${fps#*/}" ] && want="$fps/1"
  [ "$got" = "$want,$want" ] || fail "--fps $fps -o $out: the stream's rate is '$got', not $want"
  count=$(probe -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "$out")
  [ "$count" = "$frames" ] || fail "--fps $fps --until 1: $count frames, not $frames"
done <<'TABLE'
60000/1001 ntsc60.mp4 60
30000/1001 ntsc30.mkv 30
24000/1001 film.mp4 24
50 pal.mkv 50
TABLE

# --- the music alone ----------------------------------------------------------------------------
# 10 s to 12 s of the show is 88200 samples, the very samples 2 s into a run from 8 s to 14 s.
for run in "10 12 part.flac" "8 14 whole.flac" "10 12 part.wav"; do
  set -- $run
  "$capture" --quiet --from $1 --until $2 --data "$data" -o $3 >/dev/null 2>err.txt \
    || { fail "--from $1 --until $2 -o $3 exited with $?"; cat err.txt; }
done
got=$(probe -show_entries stream=codec_type,codec_name,sample_rate,channels,duration_ts part.flac)
[ "$got" = "flac,audio,44100,2,88200" ] || fail "part.flac holds '$got'"
got=$(probe -show_entries stream=codec_type,codec_name,duration_ts part.wav)
[ "$got" = "pcm_s16le,audio,88200" ] || fail "part.wav holds '$got'"
ffmpeg -hide_banner -nostdin -loglevel error -i part.flac -f s32le part.raw
ffmpeg -hide_banner -nostdin -loglevel error -i whole.flac -f s32le whole.raw
tail -c +$((2 * 44100 * 8 + 1)) whole.raw | head -c $((2 * 44100 * 8)) > middle.raw
cmp -s part.raw middle.raw || fail "the music of 10 s to 12 s is not that stretch of 8 s to 14 s"
peak=$(ffmpeg -hide_banner -nostdin -i part.flac -af volumedetect -f null - 2>&1 \
  | sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p')
awk -v p="${peak:--200}" 'BEGIN { exit !(p > -30) }' || fail "part.flac peaks at ${peak:-?} dB: silent"

# --- chapters ---------------------------------------------------------------------------------
# 33 s to 37 s at 10 fps: Scene 2's first frame is the show's frame 350, frame 20 of the stretch.
for out in cut.mp4 cut.mkv; do
  "$capture" --quiet --fps 10 --from 33 --until 37 --data "$data" -o $out >/dev/null 2>err.txt \
    || { fail "-o $out with chapters exited with $?"; cat err.txt; continue; }
  got=$(ffprobe -v error -show_chapters -show_entries chapter=start_time,end_time:chapter_tags=title \
    -of csv=p=0 $out)
  want=$'0.000000,2.000000,Scene 1: Rising balls\n2.000000,4.000000,Scene 2: Streams of balls and rays'
  [ "$got" = "$want" ] || fail "$out's chapters are"$'\n'"$got"
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: fractional rates; the music alone; chapters"
