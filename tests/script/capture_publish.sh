#!/usr/bin/env bash
# capture for publishing, run for real on short stretches: a fractional frame rate is the
# stream's exact rate in MP4 and Matroska, with the frames and sound of that rate; -o x.flac or
# x.wav holds the music of the chosen stretch alone, sample for sample; MP4 and Matroska carry
# the scenes as chapters, each from its first frame; each preset makes the streams it promises,
# any of its settings changed by its own option in any place on the line; --flash-report passes
# the opening fade and fails the flicker of order 2, naming each second, and writes no file;
# with --gentle that flicker passes.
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

# --- presets ----------------------------------------------------------------------------------
# Each row: output | streams (ffprobe's csv) | arguments. The sizes and lengths are cut down.
while IFS='|' read -r out want args; do
  [ -n "$out" ] || continue
  eval "set -- $args"
  "$capture" --quiet --until 1.2 --data "$data" -o "$out" "$@" >/dev/null 2>err.txt \
    || { fail "$args exited with $?"; cat err.txt; continue; }
  got=$(probe -show_entries stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,sample_rate,level,color_space,color_transfer,color_primaries,color_range "$out" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "$args:"$'\n'"  $got"$'\n'"  not $want"
done <<'TABLE'
yt.mp4|h264,High,640,360,yuv420p,50,tv,bt709,bt709,bt709,60/1 aac,LC,48000,0/0 bin_data,unknown,0/0 |--size 640x360 --preset youtube
yt10.mp4|h264,High 10,640,360,yuv420p10le,41,tv,bt709,bt709,bt709,60/1 aac,LC,48000,0/0 bin_data,unknown,0/0 |--preset youtube --depth 10 --size 640x360
party.mkv|h264,High,640,360,yuv420p,42,tv,bt709,bt709,bt709,50/1 aac,LC,44100,0/0 |--preset party --size 640x360 --fps 50 --sample-rate 44100
archive.mkv|ffv1,unknown,640,480,bgr0,-99,pc,gbr,unknown,unknown,10/1 flac,unknown,48000,0/0 |--preset archive --fps 10
TABLE
# youtube's groups of pictures: closed, a key frame every half second and nowhere else.
keys=$(probe -select_streams v:0 -show_entries frame=key_frame yt.mp4 | cut -d, -f1 | tr -d '\n')
want=1$(printf '0%.0s' $(seq 29))1$(printf '0%.0s' $(seq 29))1$(printf '0%.0s' $(seq 11))
[ "$keys" = "$want" ] || fail "youtube's key frames: $keys"
# The archive's sound is the music alone of the same stretch, sample for sample.
"$capture" --quiet --until 1.2 --sample-rate 48000 --data "$data" -o archive.flac >/dev/null 2>err.txt
ffmpeg -hide_banner -nostdin -loglevel error -i archive.mkv -map 0:a -f s32le archive-mkv.raw
ffmpeg -hide_banner -nostdin -loglevel error -i archive.flac -f s32le archive-flac.raw
cmp -s archive-mkv.raw archive-flac.raw || fail "the archive's sound is not the music alone"
# Refused before anything is written.
while IFS='|' read -r message args; do
  eval "set -- $args"
  "$capture" --quiet --data "$data" "$@" >/dev/null 2>err.txt
  got=$?
  [ $got = 2 ] || fail "$args: exit $got, not 2"
  grep -q -- "$message" err.txt || { fail "$args: no '$message'"; cat err.txt; }
  [ ! -e refused.mp4 ] && [ ! -e refused.mkv ] || fail "$args left a file"
done <<'TABLE'
--preset needs one of youtube, party, archive, not 'vimeo'|--preset vimeo -o refused.mp4
--preset archive writes Matroska: give -o a name ending in .mkv, not 'refused.mp4'|--preset archive -o refused.mp4
--preset archive is lossless: --depth|--preset archive --depth 10 -o refused.mkv
--depth needs 8 or 10, not '12'|--depth 12 -o refused.mp4
--crf needs a whole number from 0 to 51, not '52'|--crf 52 -o refused.mp4
--sample-rate needs a whole number from 8000 to 192000, not '1000000'|--sample-rate 1000000 -o refused.mp4
TABLE

# --- the flash report ---------------------------------------------------------------------------
while IFS='|' read -r code want args; do
  eval "set -- $args"
  touch report.txt err.txt
  before=$(ls | sort)
  "$capture" --quiet --flash-report --fps 30 --data "$data" "$@" >report.txt 2>err.txt
  got=$?
  [ $got = "$code" ] || { fail "--flash-report $args: exit $got, not $code"; cat err.txt report.txt; }
  grep -q -- "$want" report.txt || { fail "--flash-report $args: no '$want'"; cat report.txt; }
  [ "$(ls | sort)" = "$before" ] || fail "--flash-report $args wrote a file"
done <<'TABLE'
0|^flash report: passes: 0 of 3 s fail|--until 3
1|^0:19.0  order 2 row 11  [0-9]* general, 0 red transitions in one second over [0-9]*% of a field around ([0-9]*, [0-9]*)$|--from 18 --until 20
1|^flash report: FAILS: 2 of 2 s fail|--from 18 --until 20
0|^flash report: passes: 0 of 2 s fail|--gentle --from 18 --until 20
TABLE

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: fractional rates; the music alone; chapters; presets; the flash report"
