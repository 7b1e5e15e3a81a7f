#!/usr/bin/env bash
# Installs everything the project needs on Debian 12, then configures and builds.
# Safe to run again: apt skips what is there and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config git python3 clang libclang-rt-14-dev util-linux
  libshp-dev libgeos-dev libproj-dev proj-data libxml2-dev zlib1g-dev libdeflate-dev libicu-dev
  libcli11-dev libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  osmosis libmapsforge-java libguava-java default-jre-headless default-jdk-headless
  fonts-noto-cjk xvfb xauth curl ca-certificates
  gdal-bin osmium-tool pigz time hyperfine
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 fonts-wine
  dpkg-dev ninja-build tcl sqlite3 zip unzip netpbm x11-utils x11-apps ccache
  librsvg2-bin icoutils nsis
  openbox xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j"$(nproc)"
