#!/usr/bin/env bash
# Builds the Windows program's libraries with MinGW-w64 from Debian's own
# source packages (apt-get source, Debian's patches applied by dpkg-source),
# into a cache outside the clone that later runs and other clones reuse.
#
#   windows/deps.sh                 build what is missing, print the prefix
#   windows/deps.sh --prefix [LIB...]  print the prefix only (fails when cold)
#   windows/deps.sh --licenses DIR  copy every library's licence texts to DIR
#   windows/deps.sh LIB...          build only these (qtbase geos sqlite proj
#                                   libxml2 libdeflate shapelib gtest cli11)
#
# Each library is installed into its own folder, named by its source version
# and a hash of the commands that build it (and of the toolchain), so a
# change to one library's recipe rebuilds that library alone. The merged
# prefix (hard links) is named by the hash of all of them.
# TAVRO_WIN_DEPS overrides the cache folder (default ~/.cache/tavro-win-deps).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cache=${TAVRO_WIN_DEPS:-$HOME/.cache/tavro-win-deps}
# Builds in the cache outlive the clone that started them (a build cut short
# resumes from another clone): they use a copy of the toolchain file there.
mkdir -p "$cache/toolchain"
toolchain=$cache/toolchain/mingw-w64-x86_64.cmake
cmp -s "$here/mingw-w64-x86_64.cmake" "$toolchain" 2>/dev/null ||
  cp "$here/mingw-w64-x86_64.cmake" "$toolchain"
jobs=${JOBS:-$(nproc)}
ALL=(qtbase geos sqlite proj libxml2 libdeflate shapelib gtest cli11)
# The source package each library comes from.
declare -A SRCPKG=([qtbase]=qt6-base [geos]=geos [sqlite]=sqlite3 [proj]=proj
  [libxml2]=libxml2 [libdeflate]=libdeflate [shapelib]=gdal [gtest]=googletest [cli11]=cli11)
# What each library needs built before it.
declare -A NEEDS=([proj]=sqlite)

log() { echo "[deps] $*" >&2; }

# --- Debian sources ----------------------------------------------------------
# A private apt state in the cache: the machine's own apt sources, copied as
# deb-src entries, so nothing on the machine is changed and no archive is
# named here.
aptdir=$cache/apt
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$aptdir/etc"
  -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache"
  -o Dir::State::status="$aptdir/etc/status" -o APT::Get::List-Cleanup=false)
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)

apt_ready() {
  [ -n "${APT_READY:-}" ] && return
  mkdir -p "$aptdir"/{etc,lists/partial,cache/archives/partial}
  touch "$aptdir/etc/status"
  if [ ! -f "$aptdir/etc/src.sources" ] && [ ! -f "$aptdir/etc/src.list" ]; then
    local f found=0
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed -E 's/^Types:.*$/Types: deb-src/' "$f" >>"$aptdir/etc/src.sources"
      echo >>"$aptdir/etc/src.sources"; found=1
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      grep -E '^deb ' "$f" | sed -E 's/^deb /deb-src /' >>"$aptdir/etc/src.list" || true
      found=1
    done
    [ "$found" -eq 1 ] || { echo "no apt sources on this machine" >&2; exit 1; }
  fi
  # Refreshed at most once a day: versions move only with point releases.
  if [ -z "$(find "$aptdir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null | head -1)" ]; then
    log "apt-get update (deb-src)"
    apt-get "${apt_opts[@]}" update >/dev/null 2>&1 || apt-get "${apt_opts[@]}" update
  fi
  APT_READY=1
}

src_version() {  # newest version of a source package, as dpkg orders them
  apt_ready
  local v best=""
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

# Unpacks a source package (Debian's patches applied) into $2, once.
unpack() {
  local pkg=$1 dest=$2 ver
  ver=$(src_version "$pkg")
  [ -f "$dest/.unpacked" ] && return
  rm -rf "$dest" && mkdir -p "$cache/src" "$(dirname "$dest")"
  (cd "$cache/src" && apt-get "${apt_opts[@]}" source --download-only "$pkg=$ver" >/dev/null)
  local dsc upstream
  upstream=${ver#*:}
  dsc=$(ls "$cache/src/${pkg}_${upstream}.dsc")
  dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
  touch "$dest/.unpacked"
}

# --- Recipes -----------------------------------------------------------------
# Each runs in an empty build folder with $S the patched sources and $P the
# install prefix; $D is the merged prefix of what it needs.
cmake_cross() {
  cmake -G Ninja -S "$S" -B . -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$P" \
    -DCMAKE_PREFIX_PATH="$D" -DCMAKE_FIND_ROOT_PATH="$D;/usr/x86_64-w64-mingw32" "$@" >cmake.log
  ninja -j"$jobs" >ninja.log
  ninja install >/dev/null
}

pc() {  # a pkg-config file for a library built without one
  mkdir -p "$1/lib/pkgconfig"
  printf 'prefix=${pcfiledir}/../..\nName: %s\nDescription: %s\nVersion: 0\nLibs: -L${prefix}/lib %s\nCflags: -I${prefix}/include\n' \
    "$2" "$2" "$3" >"$1/lib/pkgconfig/$2.pc"
}

# Qt at -O1, to shorten the longest build of the set.
build_qtbase() {
  cmake_cross -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_printsupport=OFF \
    -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
}

build_geos() {
  cmake_cross -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
    -DBUILD_DOCUMENTATION=OFF -DBUILD_GEOSOP=OFF
}

build_sqlite() {
  # The amalgamation is generated on the host (tclsh), then cross-compiled.
  local b=$PWD
  (cd "$S" && [ -f sqlite3.c ] || { mkdir -p "$b/host" && cd "$b/host" &&
    "$S/configure" >/dev/null && make sqlite3.c >/dev/null && cp sqlite3.c sqlite3.h "$b/"; })
  [ -f sqlite3.c ] || cp "$S/sqlite3.c" "$S/sqlite3.h" .
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_RTREE=1 \
    -DSQLITE_ENABLE_COLUMN_METADATA=1 -DSQLITE_API='__declspec(dllexport)' \
    -shared -o sqlite3.dll sqlite3.c -Wl,--out-implib,libsqlite3.dll.a
  mkdir -p "$P/bin" "$P/lib" "$P/include"
  cp sqlite3.dll "$P/bin/" && cp libsqlite3.dll.a "$P/lib/" && cp sqlite3.h "$P/include/"
}

build_proj() {
  cmake_cross -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DBUILD_APPS=OFF \
    -DENABLE_TIFF=OFF -DENABLE_CURL=OFF -DEXE_SQLITE3=/usr/bin/sqlite3 \
    -DSQLITE3_INCLUDE_DIR="$D/include" -DSQLITE3_LIBRARY="$D/lib/libsqlite3.dll.a"
}

build_libxml2() {
  cmake_cross -DBUILD_SHARED_LIBS=ON -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_PROGRAMS=OFF
}

build_libdeflate() {
  # Its Makefile builds the library from lib/ and lib/x86/; so does this.
  local f
  for f in "$S"/lib/*.c "$S"/lib/x86/*.c; do
    x86_64-w64-mingw32-gcc-posix -O2 -I"$S" -c "$f" -o "$(basename "$(dirname "$f")")_$(basename "$f" .c).o"
  done
  x86_64-w64-mingw32-ar rcs libdeflate.a ./*.o
  mkdir -p "$P/lib/pkgconfig" "$P/include"
  cp libdeflate.a "$P/lib/" && cp "$S/libdeflate.h" "$P/include/"
  pc "$P" libdeflate -ldeflate
}

build_shapelib() {
  # GDAL's copy of shapelib (its own source package is not served): the
  # reader and writer. Its file hooks (safileio.c) are not in that copy; the
  # ones below open UTF-8 names through the wide API.
  local d=$S/ogr/ogrsf_frmts/shape
  cat >hooks.c <<'EOF'
#include "shapefil.h"
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
/* File names are UTF-8 (the wide API underneath); a name that is not UTF-8
   is passed to the narrow API as it stands. */
static wchar_t *wide(const char *s) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, NULL, 0);
  wchar_t *w = n > 0 ? (wchar_t *)malloc(sizeof(wchar_t) * n) : NULL;
  if (w) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w, n);
  return w;
}
static SAFile o(const char *f, const char *a) {
  wchar_t *wf = wide(f), *wa = wide(a);
  FILE *r = (wf && wa) ? _wfopen(wf, wa) : fopen(f, a);
  free(wf); free(wa);
  return (SAFile)r;
}
static SAOffset r(void *p, SAOffset s, SAOffset n, SAFile f) { return fread(p, s, n, (FILE *)f); }
static SAOffset w(void *p, SAOffset s, SAOffset n, SAFile f) {
  /* The C runtime wants a seek between a read and a write on one stream. */
  _fseeki64((FILE *)f, 0, SEEK_CUR);
  return fwrite(p, s, n, (FILE *)f);
}
static SAOffset k(SAFile f, SAOffset off, int wh) { return _fseeki64((FILE *)f, (long long)off, wh); }
static SAOffset t(SAFile f) { return (SAOffset)_ftelli64((FILE *)f); }
static int fl(SAFile f) { return fflush((FILE *)f); }
static int c(SAFile f) { return fclose((FILE *)f); }
static int rm(const char *f) {
  wchar_t *wf = wide(f);
  int r = wf ? _wremove(wf) : remove(f);
  free(wf);
  return r;
}
static void e(const char *m) { fprintf(stderr, "%s\n", m); }
static double a(const char *s) { return atof(s); }
void SASetupDefaultHooks(SAHooks *h) {
  h->FOpen = o; h->FRead = r; h->FWrite = w; h->FSeek = k; h->FTell = t;
  h->FFlush = fl; h->FClose = c; h->Remove = rm; h->Error = e; h->Atof = a;
}
void SASetupUtf8Hooks(SAHooks *h) { SASetupDefaultHooks(h); }
EOF
  x86_64-w64-mingw32-gcc-posix -O2 -Wall -Werror=incompatible-pointer-types -c -I"$d" "$d/shpopen.c" "$d/dbfopen.c" hooks.c
  x86_64-w64-mingw32-ar rcs libshp.a shpopen.o dbfopen.o hooks.o
  mkdir -p "$P/lib" "$P/include"
  cp libshp.a "$P/lib/" && cp "$d/shapefil.h" "$P/include/"
  pc "$P" shapelib -lshp
}

build_gtest() {
  cmake_cross -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON
}

build_cli11() {
  cmake_cross -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF
}

# --- Driver ------------------------------------------------------------------
common_hash=$( { cat "$toolchain"; declare -f cmake_cross;
  x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-12)

lib_key() {  # name-version-hash
  local lib=$1 ver h
  ver=$(src_version "${SRCPKG[$lib]}")
  [ -n "$ver" ] || { echo "no source package ${SRCPKG[$lib]}" >&2; exit 1; }
  h=$( { declare -f "build_$lib"; [[ $(declare -f "build_$lib") == *'pc "$P"'* ]] && declare -f pc; echo "$common_hash"; for n in ${NEEDS[$lib]:-}; do
    lib_key "$n"; done; } | sha256sum | cut -c1-12)
  echo "$lib-${ver//[:+~]/_}-$h"
}

merge_prefix() {  # merged prefix of the given libraries, made once
  local keys=() l
  for l in "$@"; do keys+=("$(lib_key "$l")"); done
  local m=$cache/prefix-$(printf '%s\n' "${keys[@]}" | sha256sum | cut -c1-12)
  if [ ! -f "$m/.done" ]; then
    rm -rf "$m" && mkdir -p "$m"
    for k in "${keys[@]}"; do cp -al "$cache/lib/$k/." "$m/"; done
    touch "$m/.done"
  fi
  # PROJ's pkg-config file requires sqlite3's, which SQLite's own build
  # (the amalgamation, compiled directly) does not make.
  if [ -f "$m/lib/libsqlite3.dll.a" ] && [ ! -f "$m/lib/pkgconfig/sqlite3.pc" ]; then
    pc "$m" sqlite3 -lsqlite3
  fi
  echo "$m"
}

build_lib() {
  local lib=$1 key
  key=$(lib_key "$lib")
  [ -f "$cache/lib/$key/.done" ] && { log "$lib: cached ($key)"; return; }
  local n; for n in ${NEEDS[$lib]:-}; do build_lib "$n"; done
  local start=$SECONDS
  local S=$cache/tree/${SRCPKG[$lib]}-$(src_version "${SRCPKG[$lib]}")
  log "$lib: unpacking ${SRCPKG[$lib]} $(src_version "${SRCPKG[$lib]}")"
  unpack "${SRCPKG[$lib]}" "$S"
  local P=$cache/lib/$key D
  # shellcheck disable=SC2086
  D=$( [ -n "${NEEDS[$lib]:-}" ] && merge_prefix ${NEEDS[$lib]} || echo "$cache/none")
  # A build cut short resumes in its folder: Qt's takes long.
  local B=$cache/build/$key
  rm -rf "$P" && mkdir -p "$B" "$P"
  log "$lib: building"
  if ! (cd "$B" && "build_$lib"); then
    echo "$lib: build failed (logs in $B)" >&2; exit 1
  fi
  touch "$P/.done"
  rm -rf "$B"
  log "$lib: built in $((SECONDS - start)) s"
}

if [ "${1:-}" = "--licenses" ]; then  # the licence texts of every library, into $2
  for l in "${ALL[@]}"; do
    pkg=${SRCPKG[$l]}; S=$cache/tree/$pkg-$(src_version "$pkg")
    unpack "$pkg" "$S"
    mkdir -p "$2/$l"
    cp "$S/debian/copyright" "$2/$l/copyright"
    # A library's own Copyright as Copyright.txt: beside Debian's copyright it
    # would be the same file on Windows, and one of the two texts lost.
    for f in COPYING COPYING.LIB COPYING.LESSER LICENSE LICENSE.txt Copyright; do
      to=$f; [ "$f" = Copyright ] && to=Copyright.txt
      [ -f "$S/$f" ] && cp "$S/$f" "$2/$l/$to"
    done
    [ -d "$S/LICENSES" ] && cp -r "$S/LICENSES/." "$2/$l/"
  done
  exit 0
fi
if [ "${1:-}" = "--prefix" ]; then
  shift
  libs=("$@"); [ ${#libs[@]} -gt 0 ] || libs=("${ALL[@]}")
  for l in "${libs[@]}"; do
    [ -f "$cache/lib/$(lib_key "$l")/.done" ] || { echo "Windows library $l not built: run windows/deps.sh" >&2; exit 1; }
  done
  merge_prefix "${libs[@]}"
  exit 0
fi
libs=("$@"); [ ${#libs[@]} -gt 0 ] || libs=("${ALL[@]}")
for l in "${libs[@]}"; do build_lib "$l"; done
[ $# -gt 0 ] || merge_prefix "${ALL[@]}"
