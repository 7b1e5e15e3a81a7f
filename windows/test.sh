#!/usr/bin/env bash
# The Windows lane, run on Debian: the libraries from Debian's sources
# (windows/deps.sh, cached), the whole program and every test program built
# with MinGW-w64 by the project's own CMake build, and every test run under
# Wine by ctest. The window tests draw with Qt's Windows plug-in in Xvfb;
# their reports are in BUILD_DIR/tests/NAME.txt.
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
rm -f "$build"/tests/*_test.txt
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest -j"$(nproc)" --output-on-failure --timeout 900 --repeat until-pass:2) >"$build/ctest.log" 2>&1 || status=$?
# What the window tests found wrong (Qt Test writes to its file under Wine).
for report in "$build"/tests/*_test.txt; do
  [ -f "$report" ] && grep -A3 '^FAIL!' "$report" | sed "s|^|$(basename "$report" .txt): |" || true
done
grep -E '^\s*[0-9]+/[0-9]+ Test' "$build/ctest.log" | grep -vE ' Passed | Not Run|\*\*\*Skipped' || true
passed=$(grep -cE '^\s*[0-9]+/[0-9]+ Test .* Passed ' "$build/ctest.log" || true)
skipped=$(grep -cE '\*\*\*Skipped|Not Run' "$build/ctest.log" || true)
failed=$(grep -cE '^\s*[0-9]+/[0-9]+ Test .*(Failed|Timeout|Exception|SEGFAULT|Child aborted)' "$build/ctest.log" || true)
echo "== Tests under Wine in $((SECONDS - start)) s (log: $build/ctest.log)"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$status" -eq 0 ] || { echo "Windows tests failed under Wine" >&2; exit 1; }
