#!/usr/bin/env bash
# The two map engines end to end on the same generated parcels: tavro-shp
# convert --no-keep with --engine osmosis and with --engine native, one run
# each, wall time and peak memory (/usr/bin/time -v; for Osmosis the Java
# child counts, as the largest resident set of the process tree's members),
# and the size of each engine's map.
#   bench/engine_bench.sh [BUILD_DIR] [WORK_DIR] [PARCELS...]
# Default: 200000 parcels. Data stays in WORK_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-bench}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(200000)
mkdir -p "$work"

for n in "${sizes[@]}"; do
  shp="$work/p$n.shp"
  [ -f "$shp" ] || "$build/gen_parcels" "$shp" "$n"
  echo "== $n parcels ($(du -h "$shp" | cut -f1) .shp), convert --no-keep"
  declare -A secs=() mb=() bytes=()
  for engine in osmosis native; do
    /usr/bin/time -v -o "$work/time-$engine" "$build/tavro-shp" convert "$shp" --no-keep \
      --engine "$engine" >"$work/log-$engine" 2>&1
    wall=$(grep 'Elapsed (wall clock)' "$work/time-$engine" | awk '{print $NF}')
    secs[$engine]=$(echo "$wall" | awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
    mb[$engine]=$(( $(grep 'Maximum resident set size' "$work/time-$engine" | awk '{print $NF}') / 1024 ))
    bytes[$engine]=$(stat -c %s "$work/p$n.map")
    echo "$engine: ${secs[$engine]} s, peak RSS ${mb[$engine]} MB, map ${bytes[$engine]} bytes"
  done
  awk -v o="${secs[osmosis]}" -v n="${secs[native]}" \
    'BEGIN { printf "native / osmosis time: %.3f (%.1fx faster)\n", n / o, o / n }'
  awk -v o="${bytes[osmosis]}" -v n="${bytes[native]}" \
    'BEGIN { printf "native / osmosis map size: %.4f\n", n / o }'
done
