#!/usr/bin/env bash
# Builds and runs the tests with ctest (window tests on the offscreen platform).
#   ./test.sh              the ordinary build in build/
#   ./test.sh --sanitize   all tests built with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   ./test.sh --tsan       the message queue, concurrent-job and preview tests under ThreadSanitizer (build-tsan/)
# Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
build=build
flags=()
ctest_args=()
case "${1:-}" in
  --sanitize)
    shift; build=build-asan; flags=(-DTAVRO_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=$PWD/tests/asan.supp
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    shift; build=build-tsan; flags=(-DTAVRO_TSAN=ON)
    ctest_args=(-R 'Concurrency|Queue|queue|run_test|preview_test')
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
    ;;
esac
# ccache, where the machine has it, shares the objects between clones and runs.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_GUI=ON "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd "$build" && ctest --output-on-failure -j2 "${ctest_args[@]}" "$@"
