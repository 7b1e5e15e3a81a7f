#!/usr/bin/env bash
# The Windows installer, made on Debian from what windows/package.sh staged:
#   windows/installer.sh [BUILD_DIR]   -> dist/tavro-shp-tool-setup.exe
# (run windows/package.sh with the same BUILD_DIR first).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-windows}")
stage=$build/package
[ -d "$stage" ] || { echo "installer.sh: nothing staged in $stage; run windows/package.sh first" >&2; exit 1; }
mkdir -p dist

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
