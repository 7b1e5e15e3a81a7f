#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#   fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_FUZZ=ON \
  -DTAVRO_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target shapefile_fuzz osm_merge_fuzz osm_map_fuzz map_read_fuzz

# Seeds: small real shapefiles packed in the target's layout, and OSM files.
data=../shared/data
corpus=$build/corpus
mkdir -p "$corpus/shp" "$corpus/osm"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
for shp in "$data"/shp-suites/mbostock-shapefile/test/{polygons,polygonm,empty,null,date-property,boolean-property,number-null-property,utf8-property,latin1-property}.shp \
           "$data"/shp-suites/shapefile-rs/tests_data/{polygon,polygon_hole,multi_polygon,polygonz,polygonm,file_cp936}.shp \
           "$data"/shp-suites/shapelib/shape_eg_data/mexico/lakes.shp \
           "$data"/shp-suites/pyshp/historical_shapefiles_test/{polygon,MyPolyZ}.shp; do
  [ -f "$shp" ] || continue
  base=${shp%.shp}; shx=$base.shx; dbf=$base.dbf
  [ -f "$shx" ] || continue
  { le32 "$(stat -c %s "$shp")"; le32 "$(stat -c %s "$shx")"; cat "$shp" "$shx"; [ -f "$dbf" ] && cat "$dbf"; } \
    >"$corpus/shp/$(basename "$base")"
done
for osm in "$data"/osm/osm-testdata/xml/data/1[0-4]*/data.osm "$data"/osm/josm/*.osm \
           "$data"/osm/osm-testdata/misc/tag_lengths.osm; do
  [ -f "$osm" ] && cp "$osm" "$corpus/osm/$(echo "$osm" | md5sum | cut -c1-12).osm"
done
# Maps for the map reader: the saved damaged maps as seeds.
mkdir -p "$corpus/map"
cp fuzz/regressions/map_read_fuzz/* "$corpus/map/"
mkdir -p "$build/crashes"
for target in shapefile_fuzz:shp:shapefile osm_merge_fuzz:osm:xml osm_map_fuzz:osm:xml map_read_fuzz:map:; do
  IFS=: read -r name seeds dict <<<"$target"
  echo "== $name for ${secs}s"
  "$build/fuzz/$name" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
    ${dict:+-dict="fuzz/$dict.dict"} \
    -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 "$corpus/$seeds" \
    $( [ -d "fuzz/regressions/$name" ] && echo "fuzz/regressions/$name" ) 2>"$build/$name.log" \
    || { tail -50 "$build/$name.log"; exit 1; }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$build/$name.log" | tail -3
done
