#!/usr/bin/env bash
# The installer used as an administrator and a user would, in a new Wine
# prefix (whose user is an administrator, as Wine's always is):
#  - silently for all users into "C:\지도 작업\TAVRO SHP" (a space and
#    Hangul): exactly the zip's files and the uninstaller, the Start-menu and
#    desktop shortcuts starting the window from that folder, the entry in the
#    programs list, both programs' version details and icon as Windows reads
#    them, the version the same in the details, the entry and the window's
#    title; tavro-shp.exe convert from that folder writes the zip's map, the
#    window starts there; a silent uninstall leaves the folder gone and a map
#    written beside a shapefile untouched;
#  - silently for the current user (/CurrentUser /NoDesktop) into its usual
#    folder, installed again over itself as an upgrade, and removed through
#    the programs list's quiet command: a user's files in that folder (a map,
#    Osmosis under tools\osmosis) stay, with the folder, and nothing of ours.
#   windows/installer-check.sh [SETUP [ZIP [WINDOWS_BUILD_DIR]]]
#     (defaults: dist/tavro-shp-tool-setup.exe, dist/tavro-shp-tool-win64.zip,
#      build-windows for the file_details check program; the Linux build in
#      build/ makes the layer)
set -euo pipefail
start=$SECONDS
. "$(dirname "$0")/wine-env.sh" tavro-installer-check 1280x900x24 "$@"
setup=$(realpath "${1:-dist/tavro-shp-tool-setup.exe}")
zip=$(realpath "${2:-dist/tavro-shp-tool-win64.zip}")
winbuild=$(realpath -m "${3:-build-windows}")

# What Windows reads of a program or a shortcut (tests/tools/file_details).
windows/build.sh "$winbuild" file_details >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "building file_details"; }
details=$winbuild/tests/file_details.exe

c=$WINEPREFIX/drive_c
# Wine links the user's desktop to the host's home: a folder of the
# prefix's own instead, so that nothing lands outside it.
home=$(ls -d "$c"/users/*/AppData | grep -v /Public/ | head -1)
desk=$(dirname "$home")/Desktop
[ -L "$desk" ] && rm "$desk" && mkdir "$desk"
cp "$setup" "$c/tavro-shp-tool-setup.exe"
cp "$details" "$c/file_details.exe"
# The installer reads /D= from its raw command line, which must not quote
# it: cmd passes the line on as written.
run_setup() { "$wine" cmd /c "C:\\tavro-shp-tool-setup.exe $*" >/dev/null 2>&1; "$wineserver" -w; }
# The programs list's entry, as a .reg text.
entry() {
  rm -f "$c/entry.reg"
  "$wine" reg export "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TAVRO SHP Tool" \
    'C:\entry.reg' /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$c/entry.reg" | tr -d '\r'
}
# file_details FILE NAME=VALUE...: fails unless Windows reads each of them.
file_details() {
  "$wine" 'C:\file_details.exe' "$@" >"$work/details.txt" 2>&1 ||
    { cat "$work/details.txt"; fail "file_details $1"; }
}
# A path under drive_c as Windows writes it.
winpath() { local p=${1#"$c"}; printf 'C:%s' "${p//\//\\}"; }
# The files of a folder with their contents' checksums.
tree_sums() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }

# The layer (25 Seoul districts, CP949 names, the statistics office's .prj)
# in a folder of the user's, and the zip unpacked as the portable copy.
data="$c/지도 작업/data"
mkdir -p "$data" "$c/portable"
"$root/build/tests/make_districts" "$data/서울_구경계.shp"
printf '%s' 'PROJCS["Bessel_1841_Transverse_Mercator",GEOGCS["GCS_Bessel_1841",DATUM["D_Bessel_1841",SPHEROID["Bessel_1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",500000.0],PARAMETER["Central_Meridian",127.0028902777778],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]]' \
  >"$data/서울_구경계.prj"
cp -r "$data" "$c/portable-data"
unzip -q "$zip" -d "$c/portable"

# 1. For all users, silently, into a folder with a space and Hangul.
app="$c/지도 작업/TAVRO SHP"
win_app='C:\지도 작업\TAVRO SHP'
run_setup "/S /D=$win_app"
[ -f "$app/tavro-shp-tool.exe" ] || fail "nothing installed in $win_app"
diff <(tree_sums "$c/portable") <(tree_sums "$app" | grep -v ' \./uninstall\.exe$') ||
  fail "the installed files are not the zip's"
[ -f "$app/uninstall.exe" ] || fail "no uninstall.exe"
echo "ok   silent install for all users into $win_app: the zip's $(find "$app" -type f | wc -l) files and uninstall.exe"

hklm=$(entry HKLM)
version=$(sed -n 's/^"DisplayVersion"="\(.*\)"$/\1/p' <<<"$hklm")
[ -n "$version" ] || { echo "$hklm"; fail "no entry in the programs list (HKLM)"; }
for want in '"DisplayName"="TAVRO SHP Tool"' '"Publisher"="TAVRO"' \
  '"InstallLocation"="C:\\지도 작업\\TAVRO SHP"' \
  '"QuietUninstallString"="\"C:\\지도 작업\\TAVRO SHP\\uninstall.exe\" /S"'; do
  grep -qxF "$want" <<<"$hklm" || { echo "$hklm"; fail "the programs list's entry lacks $want"; }
done
[ -z "$(entry HKCU)" ] || fail "an all-users install wrote the current user's entry"
echo "ok   programs list (HKLM): TAVRO SHP Tool $version, TAVRO, its folder, the quiet uninstall"

start_menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/TAVRO SHP Tool.lnk"
desktop="$c/users/Public/Desktop/TAVRO SHP Tool.lnk"
for lnk in "$start_menu" "$desktop"; do
  [ -f "$lnk" ] || fail "no shortcut $lnk"
  file_details "$(winpath "$lnk")" "Target=$win_app\\tavro-shp-tool.exe" "WorkingDirectory=$win_app"
done
echo "ok   shortcuts \"TAVRO SHP Tool\" (Start menu, desktop): $win_app\\tavro-shp-tool.exe, started in its folder"

# Both programs' details as Explorer's Properties read them, and the icon.
copyright=$(sed -n 's/^!define COPYRIGHT "\(.*\)"$/\1/p' "$winbuild/generated/windows/installer-defs.nsh")
for exe in tavro-shp-tool tavro-shp; do
  desc="TAVRO SHP Tool"
  [ "$exe" = tavro-shp ] && desc="TAVRO SHP Tool 명령줄"
  file_details "$win_app\\$exe.exe" "ProductName=TAVRO SHP Tool" "FileDescription=$desc" \
    "ProductVersion=$version" "FileVersion=$version.0.0" "CompanyName=TAVRO" \
    "LegalCopyright=$copyright" "OriginalFilename=$exe.exe" "Icon=IDI_ICON1 16,24,32,48,64,128,256"
done
echo "ok   version details of both programs: TAVRO SHP Tool $version, TAVRO, \"$copyright\"; icon 16-256 px"

# 2. A conversion from the installed folder writes the zip's map.
"$wine" "$win_app\\tavro-shp.exe" convert 'C:\지도 작업\data\서울_구경계.shp' --engine native \
  >"$work/installed.log" 2>&1 || { cat "$work/installed.log"; fail "installed tavro-shp.exe convert"; }
"$wine" 'C:\portable\tavro-shp.exe' convert 'C:\portable-data\서울_구경계.shp' --engine native \
  >"$work/portable.log" 2>&1 || { cat "$work/portable.log"; fail "the zip's tavro-shp.exe convert"; }
strip_date() { python3 -c 'import sys; b=bytearray(open(sys.argv[1],"rb").read()); b[36:44]=bytes(8); sys.stdout.buffer.write(b)' "$1"; }
map="$data/서울_구경계.map"
[ -f "$map" ] || { cat "$work/installed.log"; fail "no map written by the installed program"; }
cmp <(strip_date "$map") <(strip_date "$c/portable-data/서울_구경계.map") ||
  fail "the installed program's map differs from the zip's"
echo "ok   convert from $win_app: $(stat -c %s "$map") bytes, the zip's map (creation date aside)"

# 3. The window starts from the installed folder, titled with that version.
( "$wine" "$win_app\\tavro-shp-tool.exe" >/dev/null 2>&1 & )
title=
for i in $(seq 60); do
  sleep 1
  title=$(xwininfo -root -tree | grep -o '"TAVRO SHP Tool ([^"]*' | head -1) && [ -n "$title" ] && break
done
"$wineserver" -k 2>/dev/null || true
[ -n "$title" ] || fail "the window did not start from $win_app"
[[ "$title" == *" v$version" ]] || fail "the window's title ${title#\"} does not end in v$version"
echo "ok   the window starts from $win_app: ${title#\"}"

# 4. A silent uninstall: the folder, the shortcuts and the entry are gone;
# the map beside the shapefile is as it was.
before=$(tree_sums "$data")
"$wine" "$win_app\\uninstall.exe" /S >/dev/null 2>&1
"$wineserver" -w
[ ! -e "$app" ] || { find "$app"; fail "the install folder is still there"; }
[ ! -e "$start_menu" ] && [ ! -e "$desktop" ] || fail "a shortcut is still there"
[ -z "$(entry HKLM)" ] || fail "the programs list still has the entry"
[ "$(tree_sums "$data")" = "$before" ] || fail "the uninstall changed the user's data folder"
echo "ok   silent uninstall: folder, shortcuts and entry gone; the map beside the shapefile untouched"

# 5. For the current user, into its usual folder; installed again over
# itself (an upgrade) with a user's files in the folder; removed through the
# programs list's quiet command.
user_app="$home/Local/Programs/TAVRO SHP Tool"
user_menu="$home/Roaming/Microsoft/Windows/Start Menu/Programs/TAVRO SHP Tool.lnk"
run_setup "/S /CurrentUser /NoDesktop"
[ -f "$user_app/tavro-shp-tool.exe" ] || fail "nothing installed in $user_app"
hkcu=$(entry HKCU)
grep -qxF "\"DisplayVersion\"=\"$version\"" <<<"$hkcu" || { echo "$hkcu"; fail "no current user's entry"; }
[ -z "$(entry HKLM)" ] || fail "a current user's install wrote the machine's entry"
[ -f "$user_menu" ] || fail "no shortcut in the user's Start menu"
[ ! -e "$desktop" ] && [ ! -e "$desk/TAVRO SHP Tool.lnk" ] || fail "/NoDesktop made a desktop shortcut"
mkdir -p "$user_app/tools/osmosis/bin" "$user_app/내 지도"
echo '@echo off' >"$user_app/tools/osmosis/bin/osmosis.bat"
cp "$map" "$user_app/내 지도/"
mine=$( (cd "$user_app" && sha256sum "tools/osmosis/bin/osmosis.bat" "내 지도/서울_구경계.map") )
echo stale >"$user_app/help.txt"
run_setup "/S /CurrentUser /NoDesktop"
cmp -s "$user_app/help.txt" "$c/portable/help.txt" || fail "the upgrade did not replace the installed files"
diff <(tree_sums "$c/portable") <(tree_sums "$user_app" | grep -v -e ' \./uninstall\.exe$' -e ' \./tools/osmosis/bin/' -e ' \./내 지도/') ||
  fail "after the upgrade the folder is not the zip's files and the user's"
quiet=$(sed -n 's/^"QuietUninstallString"="\\"\(.*\)\\" \/S"$/\1/p' <<<"$(entry HKCU)" | sed 's/\\\\/\\/g')
[ -n "$quiet" ] || fail "no quiet uninstall command for the current user"
"$wine" "$quiet" /S >/dev/null 2>&1
"$wineserver" -w
left=$( (cd "$user_app" && find . -type f | LC_ALL=C sort) )
[ "$left" = $'./tools/osmosis/bin/osmosis.bat\n./내 지도/서울_구경계.map' ] ||
  { echo "$left"; fail "the uninstall did not leave exactly the user's files"; }
[ "$( (cd "$user_app" && sha256sum "tools/osmosis/bin/osmosis.bat" "내 지도/서울_구경계.map") )" = "$mine" ] ||
  fail "the uninstall changed the user's files"
[ ! -e "$user_menu" ] && [ -z "$(entry HKCU)" ] || fail "the user's shortcut or entry is still there"
echo "ok   current user: installed, upgraded in place, removed; the user's map and Osmosis stay"
echo "Installer check passed in $((SECONDS - start)) s"
