#!/usr/bin/env bash
# The release zip used as a user would: unpacked into a new Wine prefix under
# "C:\지도 작업\tavro", it converts a Korean layer (the statistics office's
# .prj, CP949 names, a Hangul file name) with the built-in engine to the same
# .map as the Linux build (creation date aside), lists its fields and draws
# its preview as the Linux build does, and its window starts (windows
# plug-in, in Xvfb).
#   windows/zip-check.sh [ZIP]     (default: dist/tavro-shp-tool-win64.zip;
#                                   the Linux build in build/)
set -euo pipefail
start=$SECONDS
. "$(dirname "$0")/wine-env.sh" tavro-zip-check 1280x900x24 "$@"
zip=$(realpath "${1:-dist/tavro-shp-tool-win64.zip}")
linux=$root/build

# The layer: 25 Seoul districts with CP949 names, under a Hangul name, with
# the .prj the statistics office ships.
layer=$work/data/서울_구경계.shp
mkdir -p "$work/data"
"$linux/tests/make_districts" "$layer"
printf '%s' 'PROJCS["Bessel_1841_Transverse_Mercator",GEOGCS["GCS_Bessel_1841",DATUM["D_Bessel_1841",SPHEROID["Bessel_1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",500000.0],PARAMETER["Central_Meridian",127.0028902777778],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]]' \
  >"${layer%.shp}.prj"

# The Linux build's results.
mkdir -p "$work/linux"
cp "$work/data/"* "$work/linux/"
"$linux/tavro-shp" convert "$work/linux/서울_구경계.shp" --engine native >"$work/linux.log" 2>&1 ||
  { cat "$work/linux.log"; fail "the Linux build did not convert the layer"; }
"$linux/tavro-shp" fields "$work/linux/서울_구경계.shp" >"$work/linux-fields.txt" 2>&1 ||
  fail "fields (Linux)"

# The zip unpacked under a path with a space and Hangul.
app="$WINEPREFIX/drive_c/지도 작업/tavro"
mkdir -p "$app" "$WINEPREFIX/drive_c/지도 작업/data"
unzip -q "$zip" -d "$app"
cp "$work/data/"* "$WINEPREFIX/drive_c/지도 작업/data/"
# Every text file of the zip ends its lines as Windows tools expect.
python3 - "$app" <<'PY' || fail "text files with bare LF line ends in the zip"
import os, sys
bad = []
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        data = open(os.path.join(folder, name), "rb").read()
        if b"\0" not in data and data.count(b"\n") != data.count(b"\r\n"):
            bad.append(os.path.relpath(os.path.join(folder, name), sys.argv[1]))
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
echo "ok   text files with CR LF line ends"

exe='C:\지도 작업\tavro\tavro-shp.exe'
shp='C:\지도 작업\data\서울_구경계.shp'

# Without Osmosis beside it, convert picks the built-in writer by itself, as
# the window does; --engine osmosis, asked for, fails naming the other one.
if "$wine" "$exe" convert "$shp" --engine osmosis >"$work/no-osmosis.log" 2>&1; then
  fail "convert --engine osmosis without Osmosis succeeded"
fi
grep -q -- '--engine native' "$work/no-osmosis.log" ||
  { cat "$work/no-osmosis.log"; fail "the error without Osmosis does not name --engine native"; }
echo "ok   --engine osmosis without Osmosis: the error names --engine native"

"$wine" "$exe" convert "$shp" >"$work/windows.log" 2>&1 ||
  { cat "$work/windows.log"; fail "tavro-shp.exe convert"; }
[ "$(head -1 "$work/windows.log" | tr -d '\r')" = "[AUTO] MAP 작성: 내장 (osmosis 없음)" ] ||
  { cat "$work/windows.log"; fail "convert did not say it took the built-in writer"; }
win_map="$WINEPREFIX/drive_c/지도 작업/data/서울_구경계.map"
[ -f "$win_map" ] || { cat "$work/windows.log"; fail "no .map written under Wine"; }
# The header's creation date (8 bytes after the magic, header size, version
# and file size) is the one field allowed to differ.
strip_date() { python3 -c 'import sys; b=bytearray(open(sys.argv[1],"rb").read()); b[36:44]=bytes(8); sys.stdout.buffer.write(b)' "$1"; }
cmp <(strip_date "$work/linux/서울_구경계.map") <(strip_date "$win_map") ||
  fail "the Windows map differs from the Linux map"
echo "ok   convert (built-in writer, picked by itself): $(stat -c %s "$win_map") bytes, equal to the Linux map (creation date aside)"

"$wine" "$exe" fields "$shp" >"$work/windows-fields.txt" 2>&1 || fail "tavro-shp.exe fields"
diff <(tr -d '\r' <"$work/windows-fields.txt" | sed 's|C:\\지도 작업\\data\\||') \
     <(sed "s|$work/linux/||" "$work/linux-fields.txt") || fail "fields differ from the Linux build's"
echo "ok   fields: as the Linux build prints them"

"$wine" "$exe" preview "$shp" -o 'C:\지도 작업\data\preview.png' --size 400x300 >/dev/null 2>&1 ||
  fail "tavro-shp.exe preview"
png="$WINEPREFIX/drive_c/지도 작업/data/preview.png"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "preview is not a PNG"
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
[ "$size" = 400x300 ] || fail "preview is $size, not 400x300"
echo "ok   preview: a 400x300 PNG"

# The window, from that folder, on the windows plug-in: its main window must
# be on the screen, titled as the program titles it.
( "$wine" 'C:\지도 작업\tavro\tavro-shp-tool.exe' >/dev/null 2>&1 & )
shown=
for i in $(seq 60); do
  sleep 1
  if xwininfo -root -tree | grep -q "TAVRO SHP"; then shown=1; break; fi
done
"$wineserver" -k 2>/dev/null || true
[ -n "$shown" ] || fail "the window did not start"
echo "ok   the window starts from C:\\지도 작업\\tavro"
echo "Zip check passed in $((SECONDS - start)) s"
