#!/usr/bin/env bash
# The command line of each program, run as a user would: one row per case with the exit code,
# what must be on stdout and on stderr, and afterwards the files the row may leave in its
# working folder (and no others).
#   programs_cli.sh BUILD_DIR VERSION
set -u
build=${1:?usage: programs_cli.sh BUILD_DIR VERSION}
version=${2:?usage: programs_cli.sh BUILD_DIR VERSION}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

# row EXIT STDOUT STDERR FILES -- PROGRAM ARGS...
#   STDOUT, STDERR: "" must be empty, "*" anything, otherwise a text it must contain
#   FILES: the paths (sorted, space-separated) the run leaves in its fresh working folder
row() {
  local want_exit=$1 want_out=$2 want_err=$3 want_files=$4
  shift 5
  local work=$root/work label="$*"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && SDL_AUDIODRIVER=dummy timeout 60 "$build/$1" "${@:2}" >"$root/stdout" 2>"$root/stderr")
  local got_exit=$? problems=""
  [ "$got_exit" -eq "$want_exit" ] || problems+=" exit $got_exit (wanted $want_exit);"
  for stream in out err; do
    local want file=$root/std$stream
    [ $stream = out ] && want=$want_out || want=$want_err
    if [ -z "$want" ]; then
      [ -s "$file" ] && problems+=" std$stream not empty;"
    elif [ "$want" != "*" ]; then
      grep -qF -- "$want" "$file" || problems+=" std$stream lacks '$want';"
    fi
  done
  local files
  files=$(cd "$work" && find . -mindepth 1 -type f -printf '%P\n' | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$files" = "$want_files" ] || problems+=" files left: '$files' (wanted '$want_files');"
  if [ -n "$problems" ]; then
    echo "FAIL: $label:$problems"
    sed 's/^/    stdout: /' "$root/stdout" | head -n 5
    sed 's/^/    stderr: /' "$root/stderr" | head -n 5
    failures=$((failures + 1))
  fi
}

mesh=$root/cube.3ds
"$build/meshgen" "$root/meshes" && cp "$root/meshes/cuuba.3ds" "$mesh"
printf 'not a mesh\n' >"$root/text.txt"
mkfifo "$root/fifo.3ds"
truncate -s 2G "$root/sparse.3ds"
texture_files=$(for n in env02 flare2 iao3 texture2 texture3 texture4 texture5 back korviac gruvo \
  dravek greets mirt text01 text02 text03 code tsavel music hundo; do echo "out/$n.raw"; done | sort | tr '\n' ' ' | sed 's/ $//')

for program in show arc texgen meshgen musicgen; do
  row 0 "sage" "" "" -- $program --help
  row 0 "$program (Zolda qvx) $version" "" "" -- $program --version
  row 2 "" "$program" "" -- $program --no-such-option
done

# show: a usage error never starts the show (these end at once, without a display).
row 2 "" "unknown option '-x'" "" -- show -x
row 2 "" "unexpected argument 'extra'" "" -- show extra
row 2 "" "--window wants a size like 800x600" "" -- show --window 0x480
row 2 "" "--window wants a size like 800x600" "" -- show --window=800x
row 2 "" "needs a value (DIR)" "" -- show --data
row 2 "" "takes no value" "" -- show --version=2
row 0 "--window [WxH]" "" "" -- show -h
# --start where the show never gets: said, and a wrong option, before any window opens.
row 2 "" "999 s (16:39) is past the end of the show, which runs 1:28" "" -- show --start 999
row 2 "" "is past the end of the show" "" -- show --start 8:48
row 2 "" "the music never reaches order 12, row 0" "" -- show --start o12r0
row 2 "" "--start needs SECONDS, M:SS or oORDERrROW, not '1:60'" "" -- show --start 1:60

# arc: usage errors 2, failures 1.
row 2 "" "usage" "" -- arc
row 2 "" "unknown command" "" -- arc z x.ac
row 2 "" "no FILE given" "" -- arc a x.ac
row 1 "" "No such file" "" -- arc l missing.ac
row 1 "" "cannot read" "" -- arc a x.ac "$root/missing"

# arc: a signal while it packs ends it at once, removes its temporary file and leaves the archive
# that was there as it was (job control, so that a background arc does not ignore SIGINT).
signals=$root/signals
mkdir -p "$signals"
head -c 8000000 /dev/urandom >"$signals/random.bin"  # some seconds of packing
"$build/arc" a "$signals/keep.ac" "$root/text.txt" >/dev/null
cp "$signals/keep.ac" "$signals/before.ac"
for signal in TERM HUP INT; do
  result=$(set -m; cd "$signals" && { "$build/arc" a keep.ac random.bin >/dev/null 2>&1 & pid=$!
    for _ in $(seq 6000); do
      compgen -G '.arc.*' >/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.01
    done
    compgen -G '.arc.*' >/dev/null || { echo "no temporary file while packing"; exit; }
    sent=$(date +%s%N)
    kill -"$signal" "$pid"
    wait "$pid"
    code=$?
    echo "exit $code after $(( ($(date +%s%N) - sent) / 1000000 )) ms"; })
  echo "note: arc a under SIG$signal: $result"
  expected="exit $((128 + $(kill -l "$signal")))"
  problems=""
  if [[ "$result" != exit* ]]; then
    problems+=" $result;"
  else
    [ "${result% after *}" = "$expected" ] || problems+=" $result (wanted $expected);"
    ms=${result##* after }
    ms=${ms% ms}
    [ "$ms" -le 2000 ] || problems+=" ended $ms ms after the signal;"
  fi
  compgen -G "$signals/.arc.*" >/dev/null && problems+=" temporary file left;"
  cmp -s "$signals/keep.ac" "$signals/before.ac" || problems+=" the archive changed;"
  if [ -n "$problems" ]; then
    echo "FAIL: arc a under SIG$signal:$problems"
    failures=$((failures + 1))
  fi
  rm -f "$signals"/.arc.*
done

# texgen: makes its output folder; a folder it cannot make is an error with the reason.
row 0 "" "" "$texture_files" -- texgen out
row 1 "" "cannot make /proc/no/such: No such file or directory" "" -- texgen /proc/no/such
row 2 "" "give one OUTDIR" "" -- texgen a b
row 2 "" "usage" "" -- texgen

# meshgen: counts on stdout with nothing of the reader's own; a file that is no mesh is an error.
row 0 "cube.3ds: 24 vertices, 12 faces, 24 texture coordinates" "" "" -- meshgen --info "$mesh"
row 1 "" "not a 3D Studio mesh" "" -- meshgen --info "$root/text.txt"
row 1 "" "Is a directory" "" -- meshgen --info "$root"
# Only regular files are read, and never whole: a FIFO would wait for a writer, /dev/zero never
# ends, a sparse 2 GiB file is refused from its first bytes.
row 1 "" "cannot open $root/fifo.3ds: a FIFO, not a regular file" "" -- meshgen --info "$root/fifo.3ds"
row 1 "" "cannot open /dev/zero: a character device, not a regular file" "" -- meshgen --info /dev/zero
row 1 "" "sparse.3ds: not a 3D Studio mesh" "" -- meshgen --info "$root/sparse.3ds"
row 0 "" "" "a/b/cuuba.3ds a/b/pallo.3ds a/b/tikkut.3ds" -- meshgen a/b
row 2 "" "needs at least one FILE" "" -- meshgen --info

# musicgen: makes the module's folder, leaves no temporary file, names the path it was given.
row 0 "" "" "made/here/m.xm" -- musicgen made/here/m.xm
row 1 "" "/tmp is a folder" "" -- musicgen /tmp
row 1 "" "cannot write /proc/m.xm: No such file or directory" "" -- musicgen /proc/m.xm
row 2 "" "usage" "" -- musicgen a.xm b.xm

# Only the program's own output on stdout: the mesh reader's dots would run into it.
if [ "$(cd "$root" && "$build/meshgen" --info "$mesh" | tr -d '\n' | grep -c '\.\.\.')" -ne 0 ]; then
  echo "FAIL: meshgen --info prints the mesh reader's dots"
  failures=$((failures + 1))
fi

# What meshgen --info reads stays small: the sparse file under a limit of 400 MB of address space
# (where the program starts at all under one: a sanitizer build maps far more).
if (ulimit -v 400000 && "$build/meshgen" --version >/dev/null 2>&1); then
  (ulimit -v 400000 && "$build/meshgen" --info "$root/sparse.3ds" >/dev/null 2>"$root/stderr")
  [ $? -eq 1 ] && grep -q "not a 3D Studio mesh" "$root/stderr" ||
    { echo "FAIL: meshgen --info of a sparse 2 GiB file under a 400 MB limit"; failures=$((failures + 1)); }
fi

# Output that cannot be written is a failure, not a success.
for args in "--info $mesh" "--version" "--help"; do
  "$build/meshgen" $args >/dev/full 2>"$root/stderr"
  got=$?
  if [ "$got" -ne 1 ] || ! grep -q "cannot write the output: No space left on device" "$root/stderr"; then
    echo "FAIL: meshgen $args >/dev/full: exit $got, stderr: $(cat "$root/stderr")"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures rows failed"; exit 1; }
echo "ok: every row"
