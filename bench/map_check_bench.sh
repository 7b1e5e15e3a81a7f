#!/usr/bin/env bash
# What reading a map back tile by tile costs beside writing it: N generated
# parcels (default 1,000,000) converted with the built-in writer (--no-keep),
# the map step's wall time (from "[MAP] 내장 작성기" to "[OK] MAP 생성", the
# header-and-index check included) and the whole run's CPU seconds; then
# map_check_bench on the written map: the header-and-index check and the
# walk over every tile. Medians of RUNS runs.
#   bench/map_check_bench.sh [BUILD_DIR] [WORK_DIR] [RUNS] [N]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-map-check}
runs=${3:-3}
n=${4:-1000000}
mkdir -p "$work"
shp="$work/p$n.shp"
map="$work/p$n.map"
[ -f "$shp" ] || "$build/gen_parcels" "$shp" "$n" >/dev/null

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

steps=(); cpus=()
for ((r = 0; r < runs; r++)); do
  /usr/bin/time -v -o "$work/time" "$build/tavro-shp" convert "$shp" --no-keep --engine native \
    --epsg 5186 2>&1 | while IFS= read -r line; do echo "$(date +%s.%N) $line"; done >"$work/log"
  start=$(grep -m1 '\[MAP\] 내장 작성기' "$work/log" | cut -d' ' -f1)
  end=$(grep -m1 '\[OK\] MAP 생성' "$work/log" | cut -d' ' -f1)
  steps+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')")
  cpus+=("$(awk '/User time|System time/ { s += $NF } END { print s }' "$work/time")")
done
echo "$n parcels: map step $(printf '%s\n' "${steps[@]}" | median) s wall (runs: ${steps[*]}), whole run $(printf '%s\n' "${cpus[@]}" | median) s CPU, map $(stat -c %s "$map") bytes"
"$build/map_check_bench" "$map" 5
