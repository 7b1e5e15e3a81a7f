#!/usr/bin/env bash
# The project's own CMake build for Windows: MinGW-w64, with the libraries of
# windows/deps.sh (built first when the cache is cold).
#   windows/build.sh [BUILD_DIR [TARGET...]]     (default: build-windows, all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-windows}")
shift || true

start=$SECONDS
prefix=$(windows/deps.sh | tail -1)
echo "== Libraries: $prefix ($((SECONDS - start)) s)"
start=$SECONDS
# ccache, where the machine has it, shares the objects between clones.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-w64-deps.cmake" \
  -DTAVRO_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
echo "== Built in $((SECONDS - start)) s"
