#!/usr/bin/env bash
# Builds the show for 64-bit Windows on Debian and packs build-windows/zolda-qvx-windows.zip.
# SDL2 and libopenmpt are built as static libraries from Debian's own source packages, fetched
# (scripts/debian_sources.sh). The built libraries are kept in a cache outside the source tree,
# keyed by their versions, and reused by every later build on the machine. Exit code 3: the
# libraries could not be fetched or built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# SHOW_WINDOWS_DIR: the folder it builds in (build-windows by default).
out=${SHOW_WINDOWS_DIR:-$root/build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
host=x86_64-w64-mingw32

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools dpkg-dev cmake ninja-build make pkg-config zip unzip
  wine64 xdotool xvfb xauth
)
source scripts/install_packages.sh
install_packages windows "${packages[@]}" ||
  { echo "windows: the cross-build tools could not be installed" >&2; exit 3; }

jobs=$(nproc)
source scripts/debian_sources.sh
sources_init windows
# The static libraries' install prefix, in the cache outside the source tree, named by the
# versions it holds.
deps=$showCache/windows-$host-sdl2-$sdl_version-libopenmpt-$openmpt_version
mkdir -p "$out" "$deps" "$showCache/windows-build"
work=$showCache/windows-build   # the libraries' build folders

libStart=$(date +%s)
# Exit code 3 when the libraries cannot be fetched or built (no network, say), so that the test
# run can tell that apart from a fault of the show's own build.
set +e
(
  set -e
  with_cache_lock windows build_sdl2 "$sdl_version" "$deps" "$work" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  # No debug information: the program is stripped.
  with_cache_lock windows build_libopenmpt "$openmpt_version" "$deps" "$work" --host=$host \
    CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS=-O2 CXXFLAGS=-O2
)
libStatus=$?
set -e
if [ "$libStatus" -ne 0 ]; then
  echo "windows: SDL2 and libopenmpt for Windows could not be fetched or built" >&2
  exit 3
fi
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
rm -rf "$package" "$out/zolda-qvx-windows.zip"
mkdir -p "$package/data3d"
# The program under the product's name.
cp "$out/show/show.exe" "$package/zolda-qvx.exe"
cp "$host_build/data/korvi.ac" "$package/"
for mesh in pallo tikkut cuuba; do
  cp "$host_build/data/data3d/$mesh.3ds" "$package/data3d/"
done
# Windows line ends, so that every editor shows it as written.
sed 's/$/\r/' >"$package/README.txt" <<'README'
Zolda qvx - a real-time show for Windows
========================================

Double-click zolda-qvx.exe. The show covers the screen, plays its music and five scenes in step
with it, and closes itself at the end (about a minute and a half).

Keys
  Escape, F12   leave the show
  Alt+F4        leave the show
  F2            save the picture as screen01.raw, screen02.raw, ... in the folder the show
                was started in (640x480 RGB, bottom row first, no header)

What it needs
  - 64-bit Windows with OpenGL (any graphics driver made in the last twenty years)
  - korvi.ac and the folder data3d beside zolda-qvx.exe (or in the folder it is started in)
  - a sound device for the music; without one the show plays in silence

Started from a console (cmd.exe, PowerShell), zolda-qvx.exe writes a line there for anything it
could not load and when it plays without sound.

How it is made
  On Debian 12, from the show's source folder: scripts/windows.sh
  It builds SDL2 and libopenmpt from Debian's source packages, cross-compiles zolda-qvx.exe with
  mingw-w64 and writes build-windows/zolda-qvx-windows.zip.
README
# The same bytes from every build of one commit: each member dated at the last commit
# (SOURCE_DATE_EPOCH when set), with fixed modes, named in a fixed order, no extra fields.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
members=(zolda-qvx.exe korvi.ac data3d/ data3d/cuuba.3ds data3d/pallo.3ds data3d/tikkut.3ds README.txt)
(cd "$package" &&
  chmod 755 data3d zolda-qvx.exe && chmod 644 korvi.ac data3d/*.3ds README.txt &&
  TZ=UTC touch -h -d "@$epoch" "${members[@]}" &&
  TZ=UTC zip -q -X "$out/zolda-qvx-windows.zip" "${members[@]}")
echo "windows: $out/zolda-qvx-windows.zip ($(stat -c %s "$out/zolda-qvx-windows.zip") bytes) in $(( $(date +%s) - libStart )) s"
