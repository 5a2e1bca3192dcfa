#!/usr/bin/env bash
# Builds the show for the web browser on Debian and packs build-web/zolda-qvx-web.zip.
#   scripts/web.sh           build build-web/show-web/ (page, script, WebAssembly, data) and the zip
#   scripts/web.sh serve     serve build-web/show-web/ on http://127.0.0.1:PORT/ (SHOW_WEB_PORT, 8025)
#   scripts/web.sh libs      build only the library (libopenmpt)
# Debian's emscripten compiles it. libopenmpt is built with it as a static library from Debian's
# own source package (scripts/debian_sources.sh), kept in a cache outside the source tree, keyed
# by the compiler's and its version, and reused by every later build on the machine (the browser
# build links no SDL: the page, its WebGL and Web Audio are its platform). Exit code 3: the
# library could not be fetched or built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web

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
# The static library's install prefix, in the cache outside the source tree, named by the
# compiler's and the library's versions.
deps=$showCache/web-emscripten-$emVersion-libopenmpt-$openmpt_version
work=$showCache/web-build   # the library's build folder
mkdir -p "$out" "$deps" "$work"

libStart=$(date +%s)
sourcesConfigure=(emconfigure)
sourcesMake=(emmake)
# -fexceptions: a damaged module is then an error returned, not the end of the whole program.
# Exit code 3 when the library cannot be fetched or built (no network, say), as windows.sh.
if ! with_cache_lock web-libopenmpt build_libopenmpt "$openmpt_version" "$deps" "$work" \
  --host=wasm32-unknown-none --without-sdl2 CFLAGS="-O2 -fexceptions" CXXFLAGS="-O2 -fexceptions"; then
  echo "web: libopenmpt for the browser could not be fetched or built" >&2
  exit 3
fi
echo "web: library ready in $(( $(date +%s) - libStart )) s"
[ "${1:-}" = libs ] && exit 0

# The data come from the Linux build (its tools make them), so the folder holds the very bytes
# the Linux show reads.
host_build=${SHOW_BUILD_DIR:-build}
if [ -f "$host_build/build.ninja" ]; then
  cmake --build "$host_build" --target assets icongen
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
cp web/index.html "$out/show/show.js" "$out/show/show.wasm" "$out/show/show-music.js" \
  "$out/show/show-music.wasm" "$host_build/data/korvi.ac" "$site/"
cp music/web_worklet.js "$site/show-worklet.js"
# The page's icons, from the show's icon art.
"$host_build/icongen" "$site/favicon.ico"
"$host_build/icongen" --png 192 "$site/icon-192.png"
for mesh in pallo tikkut cuuba; do
  cp "$host_build/data/data3d/$mesh.3ds" "$site/data3d/"
done
# Every file dated with the commit (as the release files are), so that a server's Last-Modified
# and ETags tell one release from the next.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
touch -d "@$SOURCE_DATE_EPOCH" "$site" "$site"/* "$site"/data3d/*
(cd "$out" && zip -q -X -r zolda-qvx-web.zip show-web)
echo "web: $site and $out/zolda-qvx-web.zip ($(stat -c %s "$out/zolda-qvx-web.zip") bytes) in $(( $(date +%s) - libStart )) s"
