#!/usr/bin/env bash
# Builds the show for 64-bit Windows on Debian and packs build-windows/show-windows.zip.
# SDL2 and libopenmpt are built as static libraries from Debian's own source packages, fetched
# with apt's source mechanism through a private apt configuration inside build-windows/ (the
# machine's own package lists stay as they are). Built libraries are kept and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
host=x86_64-w64-mingw32
sdl_version=2.26.5+dfsg
openmpt_version=0.6.9

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools dpkg-dev cmake ninja-build make pkg-config zip unzip
  wine64 xdotool xvfb xauth
)
source scripts/install_packages.sh
install_packages windows "${packages[@]}"

jobs=$(nproc)
deps=$out/deps          # install prefix of the static libraries
mkdir -p "$out/apt/lists/partial" "$out/apt/cache/archives/partial" "$out/src" "$deps"

# apt with a source list of its own: deb-src of the running Debian suite, lists and cache in
# build-windows/apt.
aptOptions=(-o Dir::Etc::SourceList="$out/apt/sources.list" -o Dir::Etc::SourceParts=-
  -o Dir::State::Lists="$out/apt/lists" -o Dir::Cache="$out/apt/cache" -o APT::Sandbox::User=root)
aptPrivate() { apt-get "${aptOptions[@]}" -qq "$@"; }

fetchSources() {  # fetchSources PACKAGE UPSTREAM_VERSION: unpacks into src/, prints the folder
  local package=$1 want=$2
  local dir
  dir=$(find "$out/src" -maxdepth 1 -type d -name "$package-$want" | head -n 1)
  if [ -n "$dir" ]; then echo "$dir"; return; fi
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$suite" ] || { echo "windows: cannot tell the Debian suite from /etc/os-release" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    >"$out/apt/sources.list"
  aptPrivate update >&2 ||
    { echo "windows: apt could not read Debian's source index (no network?)" >&2; exit 1; }
  local got
  got=$(apt-cache "${aptOptions[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)
  case "$got" in
    "$want"-*) ;;
    "") echo "windows: no source package $package found in Debian's source index" >&2; exit 1 ;;
    *) echo "windows: Debian offers $package $got, this build expects $want" >&2; exit 1 ;;
  esac
  # apt-get source checks the downloads against the index; dpkg-source verifies the .dsc.
  (cd "$out/src" && aptPrivate source "$package=$got" >&2) ||
    { echo "windows: could not fetch the source package $package $got" >&2; exit 1; }
  dir=$(find "$out/src" -maxdepth 1 -type d -name "$package-$want" | head -n 1)
  [ -n "$dir" ] || { echo "windows: $package $got did not unpack" >&2; exit 1; }
  echo "$dir"
}

buildSdl() {
  local stamp=$deps/.sdl2-$sdl_version
  [ -f "$stamp" ] && return
  local src
  src=$(fetchSources libsdl2 "$sdl_version")
  echo "windows: building SDL2 $sdl_version (static)"
  rm -rf "$out/sdl2-build"
  cmake -S "$src" -B "$out/sdl2-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$deps" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF >"$out/sdl2-build.log"
  cmake --build "$out/sdl2-build" -j "$jobs" >>"$out/sdl2-build.log"
  cmake --install "$out/sdl2-build" >>"$out/sdl2-build.log"
  touch "$stamp"
}

buildOpenmpt() {
  local stamp=$deps/.libopenmpt-$openmpt_version
  [ -f "$stamp" ] && return
  local src
  src=$(fetchSources libopenmpt "$openmpt_version")
  echo "windows: building libopenmpt $openmpt_version (static)"
  rm -rf "$out/openmpt-build"
  mkdir -p "$out/openmpt-build"
  local without=""
  for w in zlib mpg123 ogg vorbis vorbisfile portaudio portaudiocpp sndfile flac pulseaudio; do
    without="$without --without-$w"
  done
  # No debug information: the program is stripped.
  (cd "$out/openmpt-build" &&
    "$src/configure" --host=$host --prefix="$deps" --disable-shared --enable-static \
      --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc $without \
      CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS=-O2 CXXFLAGS=-O2 PKG_CONFIG=false &&
    make -j "$jobs" && make install) >"$out/openmpt-build.log" 2>&1 ||
    { tail -n 30 "$out/openmpt-build.log"; echo "windows: libopenmpt did not build (log: $out/openmpt-build.log)" >&2; exit 1; }
  touch "$stamp"
}

libStart=$(date +%s)
buildSdl
buildOpenmpt
echo "windows: libraries ready in $(( $(date +%s) - libStart )) s"

# The data and the icon come from the Linux build (its tools make them), so the zip holds the
# very bytes the Linux show reads.
host_build=${SHOW_BUILD_DIR:-build}
if [ -f "$host_build/build.ninja" ]; then
  cmake --build "$host_build" --target assets icongen
else
  bash scripts/setup.sh
fi
"$host_build/icongen" "$out/show.ico"

launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# The Linux build's optimisation (-O2), without debug information.
cmake -S . -B "$out/show" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" $launcher \
  -DSHOW_WINDOWS_DEPS="$deps" -DSHOW_ICON_FILE="$out/show.ico" >/dev/null
cmake --build "$out/show" -j "$jobs"

package=$out/package
rm -rf "$package" "$out/show-windows.zip"
mkdir -p "$package/data3d"
cp "$out/show/show.exe" "$host_build/data/korvi.ac" "$package/"
for mesh in pallo tikkut cuuba; do
  cp "$host_build/data/data3d/$mesh.3ds" "$package/data3d/"
done
# Windows line ends, so that every editor shows it as written.
sed 's/$/\r/' >"$package/README.txt" <<'README'
Zolda qvx OpenGL - a real-time show for Windows
================================================

Double-click show.exe. The show covers the screen, plays its music and five scenes in step
with it, and closes itself at the end (about a minute and a half).

Keys
  Escape, F12   leave the show
  Alt+F4        leave the show
  F2            save the picture as screen01.raw, screen02.raw, ... in the folder the show
                was started in (640x480 RGB, bottom row first, no header)

What it needs
  - 64-bit Windows with OpenGL (any graphics driver made in the last twenty years)
  - korvi.ac and the folder data3d beside show.exe (or in the folder it is started in)
  - a sound device for the music; without one the show plays in silence

Started from a console (cmd.exe, PowerShell), show.exe writes a line there for anything it
could not load and when it plays without sound.

How it is made
  On Debian 12, from the show's source folder: scripts/windows.sh
  It builds SDL2 and libopenmpt from Debian's source packages, cross-compiles show.exe with
  mingw-w64 and writes build-windows/show-windows.zip.
README
(cd "$package" && zip -q -X -r "$out/show-windows.zip" show.exe korvi.ac data3d README.txt)
echo "windows: $out/show-windows.zip ($(stat -c %s "$out/show-windows.zip") bytes) in $(( $(date +%s) - libStart )) s"
