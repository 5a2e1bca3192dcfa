# Sourced by the scripts that build third-party libraries for another platform (windows.sh,
# web.sh).
# Their sources come from Debian's own source packages, fetched through a private apt
# configuration (the machine's own package lists stay as they are), and what they build is kept
# in a cache outside the source tree, keyed by version, so that a fresh checkout on the same
# machine reuses it:
#   ${SHOW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/show}
# sources_init WHO sets showCache and the names below; fetch_sources PACKAGE UPSTREAM_VERSION
# prints the unpacked folder; with_cache_lock NAME COMMAND... runs COMMAND holding a lock, so two
# checkouts building at once do not build into the same folder; build_sdl2 and build_libopenmpt
# build the two libraries the show needs, static, from those sources.
# The versions of Debian 12's source packages every build of the libraries expects.
sdl_version=2.26.5+dfsg
openmpt_version=0.6.9

sources_init() {
  sourcesWho=$1
  showCache=${SHOW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/show}
  sourcesDir=$showCache/src
  aptDir=$showCache/apt
  mkdir -p "$aptDir/lists/partial" "$aptDir/cache/archives/partial" "$sourcesDir"
  aptOptions=(-o Dir::Etc::SourceList="$aptDir/sources.list" -o Dir::Etc::SourceParts=-
    -o Dir::State::Lists="$aptDir/lists" -o Dir::Cache="$aptDir/cache" -o APT::Sandbox::User=root)
}

aptPrivate() { apt-get "${aptOptions[@]}" -qq "$@"; }

with_cache_lock() {  # with_cache_lock NAME COMMAND...
  local name=$1
  shift
  mkdir -p "$showCache"
  (
    flock 9
    "$@"
  ) 9>"$showCache/.$name.lock"
}

fetch_sources() {  # fetch_sources PACKAGE UPSTREAM_VERSION: unpacks into the cache, prints the folder
  local package=$1 want=$2 who=$sourcesWho
  local dir
  dir=$(find "$sourcesDir" -maxdepth 1 -type d -name "$package-$want" | head -n 1)
  if [ -n "$dir" ]; then echo "$dir"; return; fi
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$suite" ] || { echo "$who: cannot tell the Debian suite from /etc/os-release" >&2; return 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    >"$aptDir/sources.list"
  aptPrivate update >&2 ||
    { echo "$who: apt could not read Debian's source index (no network?)" >&2; return 1; }
  local got
  got=$(apt-cache "${aptOptions[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)
  case "$got" in
    "$want"-*) ;;
    "") echo "$who: no source package $package found in Debian's source index" >&2; return 1 ;;
    *) echo "$who: Debian offers $package $got, this build expects $want" >&2; return 1 ;;
  esac
  # apt-get source checks the downloads against the index; dpkg-source verifies the .dsc.
  (cd "$sourcesDir" && aptPrivate source "$package=$got" >&2) ||
    { echo "$who: could not fetch the source package $package $got" >&2; return 1; }
  dir=$(find "$sourcesDir" -maxdepth 1 -type d -name "$package-$want" | head -n 1)
  [ -n "$dir" ] || { echo "$who: $package $got did not unpack" >&2; return 1; }
  echo "$dir"
}

# The wrappers a cross toolchain runs the build steps through (emscripten: emcmake, emconfigure,
# emmake); empty for a toolchain that cmake and configure are told of directly.
sourcesCmake=()
sourcesConfigure=()
sourcesMake=()

# build_once NAME STAMP PACKAGE VERSION DEPS WORK STEPS [ARGUMENT...]: builds a library once
# (DEPS/.STAMP-VERSION marks it built): fetches PACKAGE's sources, then runs STEPS SOURCES BUILD_FOLDER [ARGUMENT...] in
# WORK/NAME-build with its output in WORK/NAME-build.log, whose end is shown on a failure.
build_once() {
  local name=$1 package=$3 version=$4 deps=$5 work=$6 steps=$7
  local stamp=$deps/.$2-$version
  shift 7
  [ -f "$stamp" ] && return 0
  local src build=$work/$name-build log=$work/$name-build.log
  src=$(fetch_sources "$package" "$version") || return 1
  echo "$sourcesWho: building $package $version (static)"
  rm -rf "$build"
  mkdir -p "$build"
  if ! "$steps" "$src" "$build" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "$sourcesWho: $package did not build (log: $log)" >&2
    return 1
  fi
  touch "$stamp"
}

sdl2_steps() {  # sdl2_steps SOURCES BUILD DEPS [CMAKE_OPTION...]
  local src=$1 build=$2 deps=$3
  shift 3
  "${sourcesCmake[@]}" cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF "$@" &&
    cmake --build "$build" -j "$(nproc)" &&
    cmake --install "$build"
}

libopenmpt_steps() {  # libopenmpt_steps SOURCES BUILD DEPS [CONFIGURE_ARGUMENT...]
  local src=$1 build=$2 deps=$3
  shift 3
  local without=()
  for w in zlib mpg123 ogg vorbis vorbisfile portaudio portaudiocpp sndfile flac pulseaudio; do
    without+=("--without-$w")
  done
  (cd "$build" &&
    "${sourcesConfigure[@]}" "$src/configure" --prefix="$deps" --disable-shared --enable-static \
      --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
      "${without[@]}" PKG_CONFIG=false "$@" &&
    "${sourcesMake[@]}" make -j "$(nproc)" && "${sourcesMake[@]}" make install)
}

# build_sdl2 VERSION DEPS WORK [CMAKE_OPTION...]: SDL2 as a static library installed into DEPS.
build_sdl2() {
  build_once sdl2 sdl2 libsdl2 "$1" "$2" "$3" sdl2_steps "$2" "${@:4}"
}

# build_libopenmpt VERSION DEPS WORK [CONFIGURE_ARGUMENT...]: libopenmpt as a static library
# installed into DEPS, without its player, examples, tests and every optional codec.
build_libopenmpt() {
  build_once openmpt libopenmpt libopenmpt "$1" "$2" "$3" libopenmpt_steps "$2" "${@:4}"
}
