#!/usr/bin/env bash
# The README's pictures of the installer under Wine, each drawn in a Wine
# desktop of its own (Wine draws the title bars there, with each window's
# icon): the installer's first page, and the installed window's title bar.
#   windows/installer-screenshots.sh [SETUP [OUT_DIR]]
#     (default: dist/tavro-shp-tool-setup.exe, docs/ -> installer-wine.png,
#      title-bar-wine.png)
set -euo pipefail
. "$(dirname "$0")/wine-env.sh" tavro-shots 1400x1000x24 "$@"
setup=$(realpath "${1:-dist/tavro-shp-tool-setup.exe}")
out=$(realpath -m "${2:-docs}")
cp "$setup" "$WINEPREFIX/drive_c/tavro-shp-tool-setup.exe"
# Wine's faces (Tahoma, MS Shell Dlg for title bars and dialogs) and the
# installer's (Malgun Gothic, which Wine lacks) drawn with the host's Korean
# face, as a Korean Windows has one.
for face in Tahoma "Malgun Gothic"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "Noto Sans CJK KR" /f >/dev/null 2>&1
done
for face in "MS Shell Dlg" "MS Shell Dlg 2"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /t REG_SZ \
    /d "Noto Sans CJK KR" /f >/dev/null 2>&1
done

# shoot SIZE TITLE ROWS OUT.png COMMAND...: starts COMMAND in a Wine desktop
# of SIZE, waits for its window whose title starts with TITLE, lets it draw,
# and keeps that window with its frame (its top ROWS rows when ROWS > 0).
shoot() {
  local size=$1 title=$2 rows=$3 png=$4 geometry=
  shift 4
  ( "$wine" explorer "/desktop=shot,$size" "$@" >/dev/null 2>&1 & )
  for _ in $(seq 120); do
    sleep 1
    geometry=$(xwininfo -root -tree | grep -F "\"$title" | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1) &&
      [ -n "$geometry" ] && break
  done
  [ -n "$geometry" ] || { echo "no window titled $title" >&2; exit 1; }
  sleep "${SHOT_SETTLE:-10}"
  local w=${geometry%%x*} rest=${geometry#*x}
  local h=${rest%%+*} xy=${rest#*+}
  [ "$rows" -gt 0 ] && h=$rows
  xwd -silent -root | xwdtopnm 2>/dev/null |
    pamcut -left "${xy%%+*}" -top "${xy#*+}" -width "$w" -height "$h" | pnmtopng >"$png"
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  echo "$png"
}

shoot 800x600 "TAVRO SHP Tool" 0 "$out/installer-wine.png" 'C:\tavro-shp-tool-setup.exe'
"$wine" cmd /c 'C:\tavro-shp-tool-setup.exe /S /D=C:\지도 작업\TAVRO SHP' >/dev/null 2>&1
"$wineserver" -w
shoot 1300x900 "TAVRO SHP Tool (" 60 "$out/title-bar-wine.png" 'C:\지도 작업\TAVRO SHP\tavro-shp-tool.exe'
