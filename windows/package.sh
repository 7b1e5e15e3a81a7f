#!/usr/bin/env bash
# The release zip and the installer for Windows, made on Debian:
#   windows/package.sh [BUILD_DIR]    -> dist/tavro-shp-tool-win64.zip,
#                                        dist/tavro-shp-tool-setup.exe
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

# The installer: the same files, each one named in the install and in the
# uninstall list (nothing else is removed), with the product's details and
# icon as CMake wrote them. It replaces the older one only once made.
nsis=$build/nsis
rm -rf "$nsis" && mkdir -p "$nsis"
(cd "$stage" && find . -type f | LC_ALL=C sort) >"$nsis/files.txt"
if grep -q '[$"`]' "$nsis/files.txt"; then
  echo "package.sh: a file name the installer cannot quote:" >&2; grep '[$"`]' "$nsis/files.txt" >&2; exit 1
fi
win() { local p=${1#./}; [ "$p" = . ] && p=; printf '%s' "${p:+\\${p//\//\\}}"; }
last=none
while IFS= read -r f; do
  d=$(win "$(dirname "$f")")
  [ "$d" = "$last" ] || { printf '  SetOutPath "$INSTDIR%s"\n' "$d"; last=$d; }
  printf '  File "%s"\n' "$stage/${f#./}"
done <"$nsis/files.txt" >"$nsis/files.nsh"
{
  while IFS= read -r f; do printf '  Delete "$INSTDIR%s"\n' "$(win "$f")"; done <"$nsis/files.txt"
  (cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) |
    while IFS= read -r d; do printf '  RMDir "$INSTDIR%s"\n' "$(win "$d")"; done
} >"$nsis/unfiles.nsh"
# The welcome and finish pages' picture (164 x 314): the program's mark on
# a light sheet colour.
ppmmake '#e9eff7' 164 314 >"$nsis/side.ppm"
pngtopam -alphapam "$build/generated/icon/tavro-shp-tool-128.png" >"$nsis/mark.pam"
pamcomp -align=center -valign=top -yoff=48 "$nsis/mark.pam" "$nsis/side.ppm" |
  ppmtobmp 2>/dev/null >"$nsis/side.bmp"
setup=dist/tavro-shp-tool-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DDEFS="$build/generated/windows/installer-defs.nsh" \
  -DFILES="$nsis/files.nsh" -DUNFILES="$nsis/unfiles.nsh" -DSIDE="$nsis/side.bmp" \
  -DOUTFILE="$root/$setup.part" windows/installer.nsi
mv -f "$setup.part" "$setup"
echo "$setup: $(du -h "$setup" | cut -f1), $(wc -l <"$nsis/files.txt") files"
