#!/usr/bin/env bash
# The map view on a million parcels: N generated parcels (1,000,000 by
# default) converted once with the built-in writer, then map_view_bench (a
# full 1280×720 view from a cold and a warm cache at zooms 8, 12, 14, 16, and
# memory) and, in the same run, the mapsforge AWT renderer drawing the same
# views' tiles (bench/MapViewPeer.java). Medians of RUNS runs.
#   bench/map_view_bench.sh [BUILD_DIR] [WORK_DIR] [RUNS] [N]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-map-view}
runs=${3:-5}
n=${4:-1000000}
mkdir -p "$work"
shp="$work/p$n.shp"
map="$work/p$n.map"
[ -f "$shp" ] || "$build/gen_parcels" "$shp" "$n" >/dev/null
[ -f "$map" ] || "$build/tavro-shp" convert "$shp" --no-keep --engine native --epsg 5186 >/dev/null
echo "map $(stat -c %s "$map") bytes"
theme="$work/theme.xml"
out=$("$build/map_view_bench" "$map" "$runs" 1280x720 "$theme")
echo "$out"
# The peer draws the same views' tiles with the same theme, at the same centre.
centre=$(echo "$out" | sed -n 's/^centre \([-0-9.]*\) \([-0-9.]*\)$/\1 \2/p')
jars=/usr/share/java
cp=$(printf "$jars/%s.jar:" mapsforge-map-awt mapsforge-map mapsforge-map-reader mapsforge-core \
     mapsforge-themes kxml2 svgSalamander)
java -Djava.awt.headless=true -cp "$cp" "$here/bench/MapViewPeer.java" "$map" "$theme" "$runs" \
  1280 720 $centre 8 12 14 16
