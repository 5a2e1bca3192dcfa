#!/usr/bin/env bash
# Checks that no file of our Debian package is a file that a Debian 12 package ships, so that
# the package installs next to anything: every path of the package (the .deb given, else the
# list kept in tests/fixtures/deb_paths.txt, which the package test holds the .deb to) is
# looked up in the Contents indexes of Debian 12 (bookworm and bookworm-updates, every
# component, amd64 and all), fetched by apt through a private configuration (the machine's own
# package lists stay as they are) into the cache beside the libraries' sources.
#   scripts/check_paths.sh [PACKAGE.deb | LIST]     LIST: one path a line, without the leading /
# Exit status: 0 no path clashes, 1 a path clashes (each is printed with its Debian packages),
# 3 the indexes could not be fetched.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ] && [ "${1%.deb}" != "$1" ]; then
  paths=$(dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./||p' | grep -v '/$')
  from=$(basename "$1")
elif [ $# -gt 0 ]; then
  paths=$(cat "$1")
  from=$1
else
  paths=$(cat tests/fixtures/deb_paths.txt)
  from=tests/fixtures/deb_paths.txt
fi

cache=${SHOW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/show}/contents
mkdir -p "$cache/lists/partial" "$cache/cache/archives/partial"
components="main contrib non-free non-free-firmware"
{
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm $components"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates $components"
} >"$cache/sources.list"
# The Contents indexes as apt's own download target (the one apt-file adds; apt fetches the
# architecture's and "all"), kept compressed.
cat >"$cache/apt.conf" <<'CONF'
Acquire::IndexTargets::deb::Contents-deb {
  MetaKey "$(COMPONENT)/Contents-$(ARCHITECTURE)";
  ShortDescription "Contents-$(ARCHITECTURE)";
  Description "$(RELEASE)/$(COMPONENT) $(ARCHITECTURE) Contents (deb)";
  KeepCompressed "true";
};
CONF
options=(-c "$cache/apt.conf" -o Dir::Etc::SourceList="$cache/sources.list" -o Dir::Etc::SourceParts=-
  -o Dir::State::Lists="$cache/lists" -o Dir::Cache="$cache/cache" -o APT::Architectures::=amd64
  -o APT::Sandbox::User=root -o Acquire::Languages=none)
apt-get "${options[@]}" -qq update >&2 ||
  { echo "check_paths: apt could not fetch Debian's indexes (no network?)" >&2; exit 3; }
indexes=$(find "$cache/lists" -maxdepth 1 -name '*Contents-*' | sort)
[ -n "$indexes" ] || { echo "check_paths: apt fetched no Contents index" >&2; exit 3; }

# Contents lines are "PATH   SECTION/PACKAGE[,SECTION/PACKAGE...]", the path without its
# leading slash. Only our paths are looked for: a fixed-string match of whole first fields.
clashes=$(for index in $indexes; do /usr/lib/apt/apt-helper cat-file "$index"; done |
  awk -v list="$paths" 'BEGIN { n = split(list, p, "\n"); for (i = 1; i <= n; i++) if (p[i] != "") ours[p[i]] = 1 }
    { path = $1; for (i = 2; i < NF; i++) path = path " " $i }
    path in ours { print "/" path "  (" $NF ")" }' | sort -u)
count=$(grep -c . <<<"$paths")
if [ -n "$clashes" ]; then
  echo "check_paths: files of $from that Debian 12 packages ship:"
  echo "$clashes"
  exit 1
fi
echo "check_paths: none of the $count files of $from is shipped by a Debian 12 package ($(wc -w <<<"$indexes") Contents indexes)"
