#!/usr/bin/env bash
# Does a change keep the picture and the sound? Captures the whole show with `capture` as built
# from two versions of the code and compares the ffmpeg framemd5 of every video frame and of the
# audio: prints "identical" and exits 0, or names the first frame that differs and exits 1.
#
# Usage: scripts/same_picture.sh A B [FPS]
#   A, B  commits (anything git rev-parse takes), or source folders used as they stand (a
#         worktree with uncommitted changes, say); each is built afresh in a temporary folder
#   FPS   capture frame rate (default 4)
#
# Why a low frame rate still proves it: capture runs the unchanged show on a virtual clock, so
# both versions draw their frames at the same moments of the same course, and the show's state
# moves in fixed one-millisecond steps whatever the frame rate. A drawing change that alters a
# pixel does so over a stretch of the course (a fade, an overlay's life, a ball near the edge of
# the view), and with hundreds of frames across the whole show and every ball and overlay in
# each, such a stretch is sampled; a change in how many random numbers a frame draws moves every
# later particle layout and shows in all later frames. The sound is the whole of it at any rate.
# A higher rate samples more moments, at a proportional cost.
#
# Nothing is lossy on the way: capture's ffmpeg (CAPTURE_FFMPEG) is handed a wrapper that writes
# the framemd5 of the raw frames and of the float samples instead of an encoded file.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
fps=${3:-4}
command -v ffmpeg >/dev/null || { echo "same_picture: ffmpeg is not installed"; exit 2; }
# Both versions are built in fresh folders; with ccache, paths relative to the work folder let
# the second build (and later runs) reuse what the first compiled.
if [ -d /usr/lib/ccache ]; then
  export PATH=/usr/lib/ccache:$PATH CCACHE_NOHASHDIR=true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_BASEDIR=$work

cat >"$work/ffmpeg-md5" <<'WRAP'
#!/usr/bin/env bash
# Capture's encoder call ends with file:OUTPUT; write the frames' and samples' md5 there. The
# name ends in .md5.mkv because capture takes only video container names.
last=${!#}
case $last in
  file:*.md5.mkv) set -- "${@:1:$#-1}" -c:v rawvideo -c:a pcm_f32le -f framemd5 "$last" ;;
esac
exec ffmpeg "$@"
WRAP
chmod +x "$work/ffmpeg-md5"

# build NAME VERSION: the sources of VERSION in $work/NAME, capture and its data built there.
build() {
  local name=$1 version=$2 src=$work/$1
  mkdir -p "$src"
  if [ -d "$version" ] && git -C "$version" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$version" && git ls-files -z --cached --others --exclude-standard |
      tar --null -T - -cf -) | tar -xf - -C "$src"
  elif [ -d "$version" ]; then
    tar -C "$version" --exclude='./build*' -cf - . | tar -xf - -C "$src"
  else
    git -C "$repo" rev-parse --verify -q "$version^{commit}" >/dev/null ||
      { echo "same_picture: no commit or folder '$version'"; exit 2; }
    git -C "$repo" archive "$version" | tar -xf - -C "$src"
  fi
  echo "same_picture: building $name ($version)"
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSHOW_TESTS=OFF -DSHOW_BENCH=OFF >"$work/$name.log" 2>&1 &&
    nice -n 5 cmake --build "$src/build" --target capture assets >>"$work/$name.log" 2>&1 ||
    { tail -n 30 "$work/$name.log"; echo "same_picture: $name did not build"; exit 2; }
}

# capture_md5 NAME: the whole show of NAME as framemd5 lines in $work/NAME.md5.mkv.
capture_md5() {
  local name=$1
  echo "same_picture: capturing $name at $fps fps"
  (cd "$work/$name/build" && CAPTURE_FFMPEG="$work/ffmpeg-md5" SDL_AUDIODRIVER=dummy \
    ./capture --quiet --fps "$fps" -o "$work/$name.md5.mkv") ||
    { echo "same_picture: capture of $name failed"; exit 2; }
}

build a "$1"
build b "$2"
capture_md5 a
capture_md5 b

# framemd5 lines: stream, dts, pts, duration, size, md5. Stream 0 is the video, 1 the audio.
status=0
for stream in 0 1; do
  what=$([ $stream = 0 ] && echo video || echo audio)
  grep -E "^$stream," "$work/a.md5.mkv" >"$work/a.$stream" || true
  grep -E "^$stream," "$work/b.md5.mkv" >"$work/b.$stream" || true
  count=$(wc -l <"$work/a.$stream")
  if [ "$count" -gt 0 ] && cmp -s "$work/a.$stream" "$work/b.$stream"; then
    echo "$what: identical ($count packets)"
  else
    status=1
    first=$(diff <(cut -d, -f6 "$work/a.$stream") <(cut -d, -f6 "$work/b.$stream") |
      head -n 1 | grep -oE '^[0-9]+' || true)
    echo "$what: DIFFERENT ($(wc -l <"$work/a.$stream") against $(wc -l <"$work/b.$stream") packets; first difference at packet ${first:-?})"
  fi
done
[ $status = 0 ] && echo "same_picture: identical" || echo "same_picture: the two versions differ"
exit $status
