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
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64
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

# The Windows lane builds libdeflate from Debian's source tarball of the same
# version as the Linux package, checked against its SHA-256 before use.
LIBDEFLATE_VERSION=1.14
LIBDEFLATE_SHA256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
deps=build-deps
if [ ! -f "$deps/libdeflate-$LIBDEFLATE_VERSION/libdeflate.h" ]; then
  mkdir -p "$deps"
  tarball="$deps/libdeflate_$LIBDEFLATE_VERSION.orig.tar.gz"
  curl -fsSL -o "$tarball" \
    "https://deb.debian.org/debian/pool/main/libd/libdeflate/libdeflate_$LIBDEFLATE_VERSION.orig.tar.gz"
  echo "$LIBDEFLATE_SHA256  $tarball" | sha256sum -c --quiet - ||
    { echo "libdeflate source: checksum mismatch, not used" >&2; rm -f "$tarball"; exit 1; }
  tar -xzf "$tarball" -C "$deps"
  rm -f "$tarball"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
