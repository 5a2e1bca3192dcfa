#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Tests that need an X server get a virtual one.
# With SHOW_TEST_SANITIZE=1 (CI sets it) the suite then runs a second time from build-asan, a
# build of the show, its tools and the tests with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, and the music and shell tests a third time from build-tsan under
# ThreadSanitizer; reports that come from system libraries are suppressed by the files in
# tests/sanitizer/. The Windows package is built too (scripts/windows.sh; its first run builds
# SDL2 and libopenmpt for Windows) and run under Wine; SHOW_TEST_WINDOWS=0 leaves it out. So is
# the browser build (scripts/web.sh; its first run builds libopenmpt with emscripten),
# run in headless Chromium; SHOW_TEST_WEB=0 leaves it out.
# Arguments go to ctest (for example -R fault_).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# build_for WHAT SCRIPT ENABLED LEFTOVER: runs the build of another platform when ENABLED is 1.
# Its libraries could not be fetched or built (exit code 3, no network say): outside CI the rest
# of the suite runs and that platform's tests skip; in CI (CI set) the run fails. When it is not
# built, LEFTOVER (an earlier build) is removed, so that its tests skip rather than run it.
build_for() {
  local what=$1 script=$2 enabled=$3 leftover=$4 status=0
  [ "$enabled" = 1 ] && { bash "$script" || status=$?; }
  if [ "$status" -eq 3 ] && [ -z "${CI:-}" ]; then
    echo "test: no $what build (its libraries could not be fetched or built); its tests are skipped, the rest runs" >&2
  elif [ "$status" -ne 0 ]; then
    echo "test: $script failed (exit code $status)" >&2
    exit 1
  fi
  [ "$enabled" = 1 ] && [ "$status" -eq 0 ] || rm -rf "$leftover"
}
build_for Windows scripts/windows.sh "${SHOW_TEST_WINDOWS:-1}" build-windows/zolda-qvx-windows.zip
build_for browser scripts/web.sh "${SHOW_TEST_WEB:-1}" build-web/show-web
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# A private sound server for the tests that play through one (its own folder and socket, no
# system service), stopped however the run ends.
source scripts/pulse_server.sh
pulse_dir=$(mktemp -d)
trap 'pulse_server_stop; rm -rf "$pulse_dir"' EXIT
pulse_server_start "$pulse_dir" || echo "test: no sound server; the tests that need one are skipped"

run_suite() {  # run_suite BUILD_DIR [CTEST ARGS...]
  local dir=$1
  shift
  # -noreset: an X server resets itself when its last client leaves and refuses connections
  # while it does; tests that run one at a time would otherwise start a show into that gap.
  (cd "$dir" && xvfb-run -a -s "-noreset -screen 0 1280x720x24" ctest --output-on-failure -j "$(nproc)" "$@")
}

run_suite "${SHOW_BUILD_DIR:-build}" "$@"

if [ "${SHOW_TEST_SANITIZE:-0}" = 1 ]; then
  echo "test: the suite again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer"
  SHOW_BUILD_DIR=build-asan SHOW_BUILD_TYPE=RelWithDebInfo \
    SHOW_CMAKE_ARGS="${SHOW_CMAKE_ARGS:-} -DSHOW_SANITIZE=ON -DSHOW_BENCH=OFF" bash scripts/setup.sh
  sanitizer=$PWD/tests/sanitizer
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$sanitizer/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sanitizer/ubsan.supp"
  run_suite build-asan "$@"

  # The music layer and the start-up's archive reader (the show's first frame, in test_music_show)
  # are the threaded code: their tests and the shell's run once more under ThreadSanitizer, built alone in build-tsan (a few minutes; the rest of the show is not built).
  echo "test: the music and shell tests under ThreadSanitizer"
  tsan_tests=(test_music_layer test_music_show test_shell)
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHOW_TSAN=ON \
    -DSHOW_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$(nproc)" --target "${tsan_tests[@]}"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizer/tsan.supp"
  # The software GL's own drawing threads are Mesa's, synchronised where ThreadSanitizer cannot
  # see it: they are kept out (tests/sanitizer/tsan.supp says why).
  for t in "${tsan_tests[@]}"; do
    (cd build-tsan && LP_NUM_THREADS=0 "./$t" --gtest_brief=1)
  done
fi
