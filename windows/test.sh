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
# A Wine prefix of this build's own: a prefix's desktop lives on one X
# display, and a window of a run on another display is refused.
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
windows/wine-prefix.sh "$WINEPREFIX"
status=0
rm -f "$build"/tests/*_test.txt
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest -j"$(nproc)" --output-on-failure --timeout 900) >"$build/ctest.log" 2>&1 || status=$?
# The window's flows once more under Wine's heap checks: a block freed twice
# or written past its end shows as a heap warning, and fails the lane.
heap_log=$build/soak-heap.log
(cd "$build/tests" && QT_QPA_PLATFORM=windows WINEDEBUG=warn+heap TAVRO_SOAK_SECONDS=20 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/windows/wine-run.sh" ./soak_test.exe \
  -o soak-heap.txt,txt) >"$heap_log" 2>&1 || { echo "soak_test under heap checks failed"; status=1; }
if grep -E ':(warn|err):heap' "$heap_log" | head -5; then
  echo "The Windows heap was damaged under Wine's heap checks (log: $heap_log)"
  status=1
fi
# What the window tests found wrong (Qt Test writes to its file under Wine).
for report in "$build"/tests/*_test.txt; do
  [ -f "$report" ] && grep -A3 '^FAIL!' "$report" | sed "s|^|$(basename "$report" .txt): |" || true
done
grep -E '^\s*[0-9]+/[0-9]+ Test' "$build/ctest.log" | grep -vE ' Passed | Not Run|\*\*\*Skipped' || true
# ctest's own count.
log=$build/ctest.log
total=$(sed -nE 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/p' "$log" | tail -1)
failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/p' "$log" | tail -1)
skipped=$(awk '/The following tests did not run:/ { f = 1; next }
               f && /^[[:space:]]+[0-9]+ - / { n++; next } { f = 0 } END { print n + 0 }' "$log")
passed=$(( ${total:-0} - ${failed:-0} - skipped ))
echo "== Tests under Wine in $((SECONDS - start)) s (log: $build/ctest.log)"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$status" -eq 0 ] || { echo "Windows tests failed under Wine" >&2; exit 1; }
