#!/usr/bin/env bash
# The release zip for Windows, made on Debian (windows/installer.sh then
# makes the installer from the same staged files):
#   windows/package.sh [BUILD_DIR]    -> dist/tavro-shp-tool-win64.zip
# Both programs, the DLLs they load (and no others, stripped), Qt's platform
# and style plug-ins, PROJ's database, help.txt, where Osmosis goes, and the
# licence texts of every library in it; text files with Windows line ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-windows}")

windows/build.sh "$build" tavro-shp tavro-shp-tool
prefix=$(windows/deps.sh --prefix)
stage=$build/package
rm -rf "$stage" && mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

mkdir -p "$stage/platforms" "$stage/styles"
cp "$prefix/plugins/platforms/qwindows.dll" "$prefix/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/"*.dll "$stage/styles/"

# The DLLs the programs and plug-ins load, found the way Windows would find
# them beside the program; the system's own are left to the system.
gcc_rt=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
search=("$prefix/bin" "$gcc_rt" /usr/x86_64-w64-mingw32/lib)
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  f=${queue[0]}; queue=("${queue[@]:1}")
  while read -r dll; do
    [ -f "$stage/$dll" ] && continue
    for d in "${search[@]}"; do
      if [ -f "$d/$dll" ]; then cp "$d/$dll" "$stage/$dll"; queue+=("$stage/$dll"); break; fi
    done
  done < <(x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/{print $3}')
done
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# Licence texts: each library's Debian copyright file and its own licence
# files; the C and C++ runtime's from the MinGW-w64 packages.
windows/deps.sh --licenses "$stage/LICENSES"
for p in gcc-mingw-w64-base mingw-w64-common libz-mingw-w64; do
  mkdir -p "$stage/LICENSES/$p" && cp "/usr/share/doc/$p/copyright" "$stage/LICENSES/$p/"
done

# Windows' file names ignore case: two names that differ only in it would
# be one file there, and the zip or the installer would lose one of them.
clash=$(cd "$stage" && find . | LC_ALL=C sort -f | uniq -di)
[ -z "$clash" ] || { echo "package.sh: names that are one file on Windows:" >&2; echo "$clash" >&2; exit 1; }

# Text files (help.txt, the READMEs, the licence texts) with Windows line
# ends, as the tools of a Windows user read them.
find "$stage" -type f -exec grep -Il '' {} + | while read -r text; do
  sed -i 's/\r*$/\r/' "$text"
done

mkdir -p dist
rm -f dist/tavro-shp-tool-win64.zip
(cd "$stage" && zip -qr -X "$root/dist/tavro-shp-tool-win64.zip" .)
echo "dist/tavro-shp-tool-win64.zip: $(du -h dist/tavro-shp-tool-win64.zip | cut -f1)," \
  "$(find "$stage" -name '*.dll' | wc -l) DLLs"
