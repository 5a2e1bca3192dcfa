# Sourced by the scripts that build third-party libraries for another platform (windows.sh).
# Their sources come from Debian's own source packages, fetched through a private apt
# configuration (the machine's own package lists stay as they are), and what they build is kept
# in a cache outside the source tree, keyed by version, so that a fresh checkout on the same
# machine reuses it:
#   ${SHOW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/show}
# sources_init WHO sets showCache and the names below; fetch_sources PACKAGE UPSTREAM_VERSION
# prints the unpacked folder; with_cache_lock NAME COMMAND... runs COMMAND holding a lock, so two
# checkouts building at once do not build into the same folder.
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
