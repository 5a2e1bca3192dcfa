#!/usr/bin/env bash
# Makes the release files of the checked-out commit in build/release/:
#   zolda-qvx_VERSION_ARCH.deb        the Debian package (scripts/package.sh)
#   zolda-qvx-VERSION-windows.zip     the Windows build (scripts/windows.sh)
#   zolda-qvx-VERSION.tar.gz          the commit's sources (git archive)
#   zolda-qvx-VERSION-640x480-60fps.framemd5
#                                     the reference show: ffmpeg's framemd5 of every frame (as
#                                     RGB) of the whole show captured losslessly at 640x480, 60 fps
#   zolda-qvx-VERSION-sound.framemd5  the same of its sound (48 kHz, as 24-bit FLAC keeps it)
#   SHA256SUMS                        the checksums of all of them, for sha256sum -c
# Anyone can check that their build draws the reference show (docs/capture.md says how).
# Each is built from clean build folders (build-release/, build-release-windows/) with
# SOURCE_DATE_EPOCH at the commit's time, so that a build of the same commit anywhere gives the
# same bytes; scripts/reproducible.sh proves it by building twice.
#   SHOW_RELEASE_OUT    where the files go (build/release)
#   SHOW_RELEASE_BUILD  the build folder (build-release; the Windows one gets -windows after it)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${SHOW_RELEASE_OUT:-build/release}
build=${SHOW_RELEASE_BUILD:-build-release}
git rev-parse --verify -q HEAD >/dev/null || { echo "release: not a git checkout" >&2; exit 1; }
if ! git diff --quiet HEAD --; then
  echo "release: the checkout has changes that are not committed; the packages would hold them and the source tarball not" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(show VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

rm -rf "$build" "$build-windows" "$out"
mkdir -p "$out"
SHOW_BUILD_DIR=$build bash scripts/package.sh
SHOW_BUILD_DIR=$build SHOW_WINDOWS_DIR=$build-windows bash scripts/windows.sh
name=zolda-qvx
cp "$build"/"$name"_"$version"_*.deb "$out/"
cp "$build-windows/$name-windows.zip" "$out/$name-$version-windows.zip"
git archive --format=tar --prefix="$name-$version/" HEAD | gzip -9n >"$out/$name-$version.tar.gz"
# The reference show, from the release build's own capture and data.
reference=$(mktemp -d)
trap 'rm -rf "$reference"' EXIT
cmake --build "$build" --target capture assets >/dev/null
"$build/capture" --quiet --preset archive --fps 60 --size 640x480 --data "$build/data" \
  -o "$reference/show.mkv"
ffmpeg -hide_banner -nostdin -loglevel error -i "$reference/show.mkv" -map 0:v -pix_fmt rgb24 \
  -f framemd5 "$out/$name-$version-640x480-60fps.framemd5"
ffmpeg -hide_banner -nostdin -loglevel error -i "$reference/show.mkv" -map 0:a \
  -f framemd5 "$out/$name-$version-sound.framemd5"
(cd "$out" && sha256sum -- "$name"_"$version"_*.deb "$name-$version-windows.zip" "$name-$version.tar.gz" \
  "$name-$version-640x480-60fps.framemd5" "$name-$version-sound.framemd5" >SHA256SUMS)
echo "release: $out/ (commit $(git rev-parse --short HEAD), dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
cat "$out/SHA256SUMS"
