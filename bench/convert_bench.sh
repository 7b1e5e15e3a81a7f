#!/usr/bin/env bash
# Conversion benchmark: tavro-shp convert against ogr2ogr, our gzip against
# gzip -9 and pigz -9, and Osmosis's own time, on synthetic parcel layers.
#   bench/convert_bench.sh [BUILD_DIR] [WORK_DIR] [RUNS]
# Figures are medians of RUNS runs (default 3). Data stays in WORK_DIR.
# BENCH_SIZES="200000" picks the layers (default "20000 200000");
# BENCH_CPUS=0 runs both sides on those cores only (taskset), to see how
# the conversion scales with the cores it has.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-bench}
runs=${3:-3}
mkdir -p "$work"
pin=()
[ -n "${BENCH_CPUS:-}" ] && pin=(taskset -c "$BENCH_CPUS")

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }
# The seconds of the [TIME] line that follows the first log line holding $1.
after() { awk -v pat="$1" 'found && /^\[TIME\]/ {print $2; exit} index($0, pat) {found = 1}' "$work/log"; }

# A copy of the command line beside a launcher that only writes a map header,
# so its runs measure everything but Osmosis.
mkdir -p "$work/pre/bin" "$work/pre/tools/osmosis/bin"
cp "$build/tavro-shp" "$work/pre/bin/"
cat > "$work/pre/tools/osmosis/bin/osmosis" <<'SH'
#!/bin/sh
for a; do case "$a" in file=*.map) printf 'mapsforge binary OSM' > "${a#file=}";; esac; done
SH
chmod +x "$work/pre/tools/osmosis/bin/osmosis"

for n in ${BENCH_SIZES:-20000 200000}; do
  shp="$work/p$n.shp"
  [ -f "$shp" ] || "$build/gen_parcels" "$shp" "$n"
  echo "== $n polygons ($(du -h "$shp" | cut -f1) .shp)"

  # Ours (up to the [RUN] line: the launcher only writes a header) and
  # ogr2ogr to GeoJSON with reprojection, alternating in one run.
  ours=(); rss=(); cpu=(); split=(); rest=(); ogr=()
  for _ in $(seq "$runs"); do
    t0=$(now)
    # The stand-in's map is no map, so the run ends in an error after it: the
    # stages measured come before.
    /usr/bin/time -f '%M %U %S' -o "$work/rss" "${pin[@]}" "$work/pre/bin/tavro-shp" convert \
      "$shp" --timing >"$work/log" 2>&1 || true
    t1=$(now)
    ours+=("$(secs "$t0" "$t1")")
    read -r kb user sys <"$work/rss"
    rss+=("$kb"); cpu+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')")
    # Stages from the timed log (each line is followed by the seconds at
    # which it was written): the split ends with its [OK] line; the GeoJSON
    # files and the OSM document, compressed as it is written, are made side
    # by side and end with the OSM.GZ line.
    start=$(after "단일 처리 시작"); split_end=$(after "분리 완료"); gz_end=$(after "OSM.GZ 생성")
    split+=("$(secs "$start" "$split_end")"); rest+=("$(secs "$split_end" "$gz_end")")

    rm -f "$work/ogr.geojson"
    t0=$(now)
    "${pin[@]}" ogr2ogr -f GeoJSON -s_srs EPSG:5186 -t_srs EPSG:4326 "$work/ogr.geojson" "$shp" 2>/dev/null
    t1=$(now)
    ogr+=("$(secs "$t0" "$t1")")
  done
  ours_s=$(printf '%s\n' "${ours[@]}" | median)
  ogr_s=$(printf '%s\n' "${ogr[@]}" | median)
  echo "tavro-shp convert up to .osm.gz (GeoJSON kept): $ours_s s," \
       "peak RSS $(( $(printf '%s\n' "${rss[@]}" | median) / 1024 )) MB," \
       "CPU (user + system) $(printf '%s\n' "${cpu[@]}" | median) s;" \
       "stages: split $(printf '%s\n' "${split[@]}" | median) s," \
       "GeoJSON + OSM + gzip $(printf '%s\n' "${rest[@]}" | median) s"
  echo "ogr2ogr -f GeoJSON (one file): $ogr_s s"
  awk -v a="$ours_s" -v b="$ogr_s" 'BEGIN { printf "ratio ours/ogr2ogr: %.2f  (target <= 0.40)\n", a / b }'

  osm="$work/p$n.osm"
  g=(); p=()
  for _ in $(seq "$runs"); do
    t0=$(now); gzip -9 -c "$osm" >"$work/ref.gz"; t1=$(now); g+=("$(secs "$t0" "$t1")")
    t0=$(now); pigz -9 -c "$osm" >"$work/pigz.gz"; t1=$(now); p+=("$(secs "$t0" "$t1")")
  done
  echo "gzip -9: $(printf '%s\n' "${g[@]}" | median) s, $(stat -c %s "$work/ref.gz") bytes;" \
       "pigz -9: $(printf '%s\n' "${p[@]}" | median) s, $(stat -c %s "$work/pigz.gz") bytes;" \
       "ours: $(stat -c %s "$osm.gz") bytes (from $(stat -c %s "$osm") bytes of OSM)"

  if [ "$n" = 20000 ] || [ "${BENCH_OSMOSIS_ALL:-0}" = 1 ]; then
    t0=$(now)
    "$here/tools/osmosis/bin/osmosis" -q --read-xml "file=$osm.gz" --mapfile-writer \
      "file=$work/p$n.map" "$(grep -o 'bbox=[^ ]*' "$work/log")" >/dev/null 2>&1
    t1=$(now)
    echo "Osmosis map-writer on the same .osm.gz: $(secs "$t0" "$t1") s (one run)"
  fi
done
