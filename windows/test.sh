#!/usr/bin/env bash
# The Windows lane, run on Debian: the libraries from Debian's sources
# (windows/deps.sh, cached), the whole program and every test program built
# with MinGW-w64 by the project's own CMake build, and every test run under
# Wine by ctest. The window tests draw on Qt's offscreen plug-in.
#   windows/test.sh [BUILD_DIR]      (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-windows}")

windows/build.sh "$build"

start=$SECONDS
export TAVRO_WIN_PREFIX=$(windows/deps.sh --prefix)
export WINEPREFIX=${WINEPREFIX:-${TAVRO_WIN_DEPS:-$HOME/.cache/tavro-win-deps}/wineprefix}
windows/wine-prefix.sh "$WINEPREFIX"
status=0
(cd "$build" && ctest -j"$(nproc)" --output-on-failure --timeout 900) >"$build/ctest.log" 2>&1 || status=$?
grep -E '^\s*[0-9]+/[0-9]+ Test' "$build/ctest.log" | grep -vE ' Passed | Not Run|\*\*\*Skipped' || true
passed=$(grep -cE '^\s*[0-9]+/[0-9]+ Test .* Passed ' "$build/ctest.log" || true)
skipped=$(grep -cE '\*\*\*Skipped|Not Run' "$build/ctest.log" || true)
failed=$(grep -cE '^\s*[0-9]+/[0-9]+ Test .*(Failed|Timeout|Exception|SEGFAULT|Child aborted)' "$build/ctest.log" || true)
echo "== Tests under Wine in $((SECONDS - start)) s (log: $build/ctest.log)"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$status" -eq 0 ] || { echo "Windows tests failed under Wine" >&2; exit 1; }
