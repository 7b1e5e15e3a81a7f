#!/usr/bin/env bash
# The built-in writer at a country's size: tavro-shp convert --engine native
# --no-keep on generated parcels, wall time and peak memory (/usr/bin/time
# -v) of each run, the median of RUNS runs per size; also the CPU seconds
# (user + system), which a busy machine does not stretch as it does the wall
# time.
#   bench/country_bench.sh [BUILD_DIR] [WORK_DIR] [RUNS] [SIZE...]
# A SIZE is a number of parcels in one file (1000000), or FILESxN for a
# folder of FILES files of N parcels each, side by side, made into one map
# with --one-map (10x4000000: forty million). Default: 1000000 4000000
# 10x4000000, one run each. Data stays in WORK_DIR (about 0.5 GB per
# million parcels, and as much again while a map is written).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-country}
runs=${3:-1}
shift $(( $# > 3 ? 3 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 4000000 10x4000000)
mkdir -p "$work"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for size in "${sizes[@]}"; do
  if [[ $size == *x* ]]; then
    files=${size%x*}; n=${size#*x}
    dir="$work/f${files}x$n"
    mkdir -p "$dir"
    side=$(awk -v n="$n" 'BEGIN { printf "%d", (int(sqrt(n)) + 1) * 40 + 1000 }')
    # One layer generated, the others copies of it moved side by side.
    [ -f "$dir/p0.shp" ] || "$build/gen_parcels" "$dir/p0.shp" "$n" 100000 400000
    for ((k = 1; k < files; k++)); do
      shp="$dir/p$k.shp"
      [ -f "$shp" ] || "$build/shift_shp" "$dir/p0.shp" "$shp" $(( (k % 5) * side )) $(( (k / 5) * side ))
    done
    input=("$dir" --one-map "$dir/all.map"); map="$dir/all.map"
    label="$files files x $n parcels (one map)"
  else
    shp="$work/p$size.shp"
    [ -f "$shp" ] || "$build/gen_parcels" "$shp" "$size"
    input=("$shp"); map="$work/p$size.map"
    label="$size parcels"
  fi
  secs=(); mbs=(); cpus=()
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -v -o "$work/time" "$build/tavro-shp" convert "${input[@]}" --no-keep \
      --engine native --epsg 5186 >"$work/log" 2>&1
    wall=$(grep 'Elapsed (wall clock)' "$work/time" | awk '{print $NF}')
    secs+=("$(echo "$wall" | awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')")
    mbs+=("$(( $(grep 'Maximum resident set size' "$work/time" | awk '{print $NF}') / 1024 ))")
    cpus+=("$(awk '/User time|System time/ { s += $NF } END { print s }' "$work/time")")
  done
  s=$(printf '%s\n' "${secs[@]}" | median); m=$(printf '%s\n' "${mbs[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  echo "$label: ${s} s wall, ${c} s CPU, peak RSS ${m} MB, map $(stat -c %s "$map") bytes (runs: ${secs[*]})"
done
