#!/usr/bin/env bash
# The Windows lane, run on Debian: builds the platform library, its tests and
# their child program with MinGW-w64, runs the tests under Wine on the real
# Win32 APIs (CreateProcessW, cmd.exe, MoveFileExW, the wide file API), then
# compiles every other source file with a Windows branch (-fsyntax-only)
# against the Linux headers of the libraries it uses.
#   windows/cross-test.sh [BUILD_DIR]      (default: build-windows-platform)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${1:-build-windows-platform}
mingw=x86_64-w64-mingw32-g++-posix

echo "== MinGW-w64 build ($build)"
windows/deps.sh libdeflate
cmake -S windows -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-w64-x86_64.cmake" \
  -DTAVRO_LIBDEFLATE_PREFIX="$(windows/deps.sh --prefix libdeflate)" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== Tests under Wine"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s)
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w
  echo "(Wine prefix made in $(( $(date +%s) - start )) s)"
fi
status=0
"$wine" "$build/tests/tavro_platform_tests.exe" --gtest_color=no || status=$?
"$wineserver" -w
[ "$status" -eq 0 ] || { echo "Windows tests failed under Wine" >&2; exit "$status"; }

echo "== Every Windows branch compiles (-fsyntax-only)"
# Only the libraries' own headers are put in view, never the whole of
# /usr/include, whose C library headers would hide MinGW's.
inc="$build/linux-headers"
rm -rf "$inc" && mkdir -p "$inc"
for h in shapefil.h geos_c.h geos proj.h proj proj_constants.h proj_experimental.h \
         proj_symbol_rename.h unicode CLI; do
  ln -s "/usr/include/$h" "$inc/$h"
done
qt=/usr/include/x86_64-linux-gnu/qt6
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -I"$root" -I"$root/tests"
       -I"$inc" -I/usr/include/libxml2 -I"$qt" -I"$qt/QtCore" -I"$qt/QtGui" -I"$qt/QtWidgets"
       -I"$qt/QtTest" -I/usr/src/googletest/googletest/include
       -DTAVRO_SOURCE_DIR='""' -DTAVRO_BINARY_DIR='""' -DTAVRO_SHARED_DATA='""')
# The window tests include the output of Qt's moc, which only a real build
# makes: the full lane (windows/test.sh) builds and runs them.
mapfile -t sources < <(grep -rlE '_WIN32|<windows\.h>' --include='*.cpp' \
  app cli conversion merge platform tests main.cpp | grep -v '^tests/gui/' | sort)
failed=0
for src in "${sources[@]}"; do
  if "$mingw" "${flags[@]}" "$src"; then echo "ok   $src"; else echo "FAIL $src"; failed=1; fi
done
[ "$failed" -eq 0 ] || { echo "A Windows branch does not compile" >&2; exit 1; }
echo "Windows lane passed: tests under Wine and ${#sources[@]} sources with a Windows branch"
