#!/usr/bin/env bash
# Time to the first preview picture at 200,000 polygons, median of five
# runs each: the whole `tavro-shp preview` run (start, reading the settings
# from the files, the split on every core, the level-of-detail drawing and
# the PNG), and the window's preview panel from request to first picture.
#   bench/preview_bench.sh [N]   (default 200000)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-200000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build/gen_parcels "$dir/parcels.shp" "$n"
# The parcels' system named as a real file names it, so that reading it is
# part of the time.
printf '%s' 'PROJCS["Korea_2000_Korea_Central_Belt_2010",GEOGCS["GCS_Korea_2000",DATUM["D_Korea_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",600000.0],PARAMETER["Central_Meridian",127.0],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]]' >"$dir/parcels.prj"
median() {
  sort -n | awk -v what="$1" '{t[NR]=$1} END {printf "%s: median %d ms (runs: %s)\n", what, t[3], t[1]" "t[2]" "t[3]" "t[4]" "t[5]}'
}
times=()
for i in 1 2 3 4 5; do
  start=$(date +%s%N)
  build/tavro-shp preview "$dir/parcels.shp" -o "$dir/p.png" --size 1000x700 >/dev/null 2>&1
  end=$(date +%s%N)
  times+=("$(( (end - start) / 1000000 ))")
done
printf '%s\n' "${times[@]}" | median "tavro-shp preview, $n polygons, whole process"
if [ -x build/preview_panel_bench ]; then
  times=()
  for i in 1 2 3 4 5; do
    times+=("$(build/preview_panel_bench "$dir/parcels.shp" 5186 2>/dev/null | sed -n 's/^first picture: \([0-9]*\) ms (panel).*/\1/p')")
  done
  printf '%s\n' "${times[@]}" | median "window's preview panel, $n polygons, request to first picture"
fi
