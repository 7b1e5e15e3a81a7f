#!/usr/bin/env bash
# Time to the first preview picture at 200,000 polygons: the whole
# `tavro-shp preview` run (start, reading the settings from the files, the
# split on every core, the level-of-detail drawing and the PNG), median of
# five runs. An upper bound of what the window waits for its first picture.
#   bench/preview_bench.sh [N]   (default 200000)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-200000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build/gen_parcels "$dir/parcels.shp" "$n"
times=()
for i in 1 2 3 4 5; do
  start=$(date +%s%N)
  build/tavro-shp preview "$dir/parcels.shp" --epsg 5186 -o "$dir/p.png" --size 1000x700 >/dev/null
  end=$(date +%s%N)
  times+=("$(( (end - start) / 1000000 ))")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$n" '{t[NR]=$1} END {printf "preview of %d polygons: median %.2f s (runs in ms: %s)\n", n, t[3] / 1000, t[1]" "t[2]" "t[3]" "t[4]" "t[5]}'
