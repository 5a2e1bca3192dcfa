#!/usr/bin/env bash
# Builds the show for the web browser on Debian and packs build-web/zolda-qvx-web.zip.
#   scripts/web.sh           build build-web/show-web/ (page, script, WebAssembly, data) and the zip
#   scripts/web.sh serve     serve build-web/show-web/ on http://127.0.0.1:PORT/ (SHOW_WEB_PORT, 8025)
#   scripts/web.sh libs      build only the libraries
# Debian's emscripten compiles it. SDL2 and libopenmpt are built with it as static libraries from
# Debian's own source packages (scripts/debian_sources.sh), kept in a cache outside the source
# tree, keyed by their versions, and reused by every later build on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web
sdl_version=2.26.5+dfsg
openmpt_version=0.6.9

case "${1:-}" in
  "" | libs | serve) ;;
  *) echo "usage: scripts/web.sh [serve | libs]" >&2; exit 2 ;;
esac

if [ "${1:-}" = serve ]; then
  port=${SHOW_WEB_PORT:-8025}
  [ -f "$out/show-web/index.html" ] || { echo "web: no build-web/show-web yet: run scripts/web.sh" >&2; exit 1; }
  echo "web: http://127.0.0.1:$port/ (Ctrl-C ends)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out/show-web"
fi

packages=(emscripten dpkg-dev cmake ninja-build make pkg-config zip python3 chromium)
source scripts/install_packages.sh
install_packages web "${packages[@]}"
# Debian's emscripten finds its JavaScript helpers (acorn, terser) only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

jobs=$(nproc)
source scripts/debian_sources.sh
sources_init web
emVersion=$(emcc -dumpversion 2>/dev/null || echo unknown)
# The static libraries' install prefix, in the cache outside the source tree, named by the
# compiler's and the libraries' versions.
deps=$showCache/web-emscripten-$emVersion-sdl2-$sdl_version-libopenmpt-$openmpt_version
work=$showCache/web-build   # the libraries' build folders
mkdir -p "$out" "$deps" "$work"

buildSdl() {
  local stamp=$deps/.sdl2-$sdl_version
  [ -f "$stamp" ] && return
  local src
  src=$(fetch_sources libsdl2 "$sdl_version")
  echo "web: building SDL2 $sdl_version (static, for its audio)"
  rm -rf "$work/sdl2-build"
  emcmake cmake -S "$src" -B "$work/sdl2-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    >"$work/sdl2-build.log" 2>&1 &&
    cmake --build "$work/sdl2-build" -j "$jobs" >>"$work/sdl2-build.log" 2>&1 &&
    cmake --install "$work/sdl2-build" >>"$work/sdl2-build.log" 2>&1 ||
    { tail -n 30 "$work/sdl2-build.log"; echo "web: SDL2 did not build (log: $work/sdl2-build.log)" >&2; exit 1; }
  touch "$stamp"
}

buildOpenmpt() {
  local stamp=$deps/.libopenmpt-$openmpt_version
  [ -f "$stamp" ] && return
  local src
  src=$(fetch_sources libopenmpt "$openmpt_version")
  echo "web: building libopenmpt $openmpt_version (static)"
  rm -rf "$work/openmpt-build"
  mkdir -p "$work/openmpt-build"
  local without=""
  for w in zlib mpg123 ogg vorbis vorbisfile portaudio portaudiocpp sndfile flac pulseaudio sdl2; do
    without="$without --without-$w"
  done
  # -fexceptions: a damaged module is then an error returned, not the end of the whole program.
  (cd "$work/openmpt-build" &&
    emconfigure "$src/configure" --host=wasm32-unknown-none --prefix="$deps" --disable-shared \
      --enable-static --disable-openmpt123 --disable-examples --disable-tests \
      --disable-doxygen-doc $without CFLAGS="-O2 -fexceptions" CXXFLAGS="-O2 -fexceptions" \
      PKG_CONFIG=false &&
    emmake make -j "$jobs" && emmake make install) >"$work/openmpt-build.log" 2>&1 ||
    { tail -n 30 "$work/openmpt-build.log"; echo "web: libopenmpt did not build (log: $work/openmpt-build.log)" >&2; exit 1; }
  touch "$stamp"
}

libStart=$(date +%s)
# Side by side: SDL's configuration is mostly waiting for one compiler start after another.
with_cache_lock web-sdl2 buildSdl &
sdlJob=$!
with_cache_lock web-libopenmpt buildOpenmpt &
openmptJob=$!
wait $sdlJob || exit 1
wait $openmptJob || exit 1
echo "web: libraries ready in $(( $(date +%s) - libStart )) s"
[ "${1:-}" = libs ] && exit 0

# The data come from the Linux build (its tools make them), so the folder holds the very bytes
# the Linux show reads.
host_build=${SHOW_BUILD_DIR:-build}
if [ -f "$host_build/build.ninja" ]; then
  cmake --build "$host_build" --target assets
else
  bash scripts/setup.sh
fi

launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
emcmake cmake -S . -B "$out/show" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" $launcher -DSHOW_WEB_DEPS="$deps" >/dev/null
cmake --build "$out/show" -j "$jobs"

site=$out/show-web
rm -rf "$site" "$out/zolda-qvx-web.zip"
mkdir -p "$site/data3d"
cp web/index.html "$out/show/show.js" "$out/show/show.wasm" "$host_build/data/korvi.ac" "$site/"
for mesh in pallo tikkut cuuba; do
  cp "$host_build/data/data3d/$mesh.3ds" "$site/data3d/"
done
touch -d @0 "$site" "$site"/* "$site"/data3d/*
(cd "$out" && zip -q -X -r zolda-qvx-web.zip show-web)
echo "web: $site and $out/zolda-qvx-web.zip ($(stat -c %s "$out/zolda-qvx-web.zip") bytes) in $(( $(date +%s) - libStart )) s"
