#!/usr/bin/env bash
# Fuzzes one target for a while: builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz, seeds a corpus and runs TARGET for SECONDS.
#   scripts/fuzz.sh fuzz_archive 600
# Seeds: tests/fixtures/fuzz/NAME* (NAME is TARGET without "fuzz_"); for fuzz_archive also the
# real archive samples (../shared/rar-samples) and tests/fixtures/archive. The corpus grows in
# build-fuzz/corpus/TARGET; findings (crashes, leaks, timeouts, out-of-memory) are kept in
# build-fuzz/findings/TARGET. A finding worth keeping becomes a fixture in tests/fixtures/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh TARGET SECONDS   (for example fuzz_archive 600)}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS}
name=${target#fuzz_}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSHOW_FUZZ=ON -DSHOW_TESTS=OFF \
  -DSHOW_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "$target"

corpus=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$corpus" "$findings"
seeds=(tests/fixtures/fuzz/"$name"*)
if [ "$target" = fuzz_archive ]; then
  seeds+=(../shared/rar-samples/*.rar tests/fixtures/archive/*)
fi
for seed in "${seeds[@]}"; do
  [ -f "$seed" ] && cp -n "$seed" "$corpus/" || true
done

status=0
build-fuzz/"$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 || status=$?
echo "fuzz: corpus $corpus ($(ls "$corpus" | wc -l) inputs), findings $findings:"
ls -l "$findings"
exit $status
