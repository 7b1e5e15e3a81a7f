#!/usr/bin/env bash
# Stray vertices and combs with both engines: tavro-shp merge-map of one
# generated OSM file with --engine native and --engine osmosis, wall time,
# CPU time (user + system; the steadier figure on a busy machine) and peak
# memory (/usr/bin/time -v; for Osmosis the Java child counts),
# median of RUNS runs each, side by side; a run past LIMIT seconds is
# stopped and shown as such.
#   bench/stray_bench.sh [BUILD_DIR] [WORK_DIR] [RUNS] [LIMIT] [CASE...]
# Cases: pole (a two-node path from pole to pole), zero (the 25-district
# layer with one vertex moved to (0, 0)), comb40k and comb400k (a comb
# polygon of 40,000 or 400,000 teeth inside one zoom-10 tile).
# ENGINES="native" (or "osmosis") runs one engine only.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-stray-bench}
runs=${3:-1}
limit=${4:-900}
shift $(( $# > 4 ? 4 : $# ))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(pole zero comb40k comb400k)
mkdir -p "$work"

make_case() {
  local c=$1 dir="$work/$1"
  [ -f "$dir/in.osm" ] && return
  mkdir -p "$dir"
  case $c in
    pole) python3 "$here/bench/stray_gen.py" pole "$dir/in.osm" ;;
    comb40k) python3 "$here/bench/stray_gen.py" comb "$dir/in.osm" 40000 ;;
    comb400k) python3 "$here/bench/stray_gen.py" comb "$dir/in.osm" 400000 ;;
    zero)
      "$build/tests/make_districts" "$work/d.shp" >/dev/null 2>&1
      "$build/tavro-shp" convert "$work/d.shp" --engine native >/dev/null 2>&1
      python3 "$here/bench/stray_gen.py" zero "$work/d.osm" "$dir/in.osm" ;;
  esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for c in "${cases[@]}"; do
  make_case "$c"
  echo "== $c ($(du -h "$work/$c/in.osm" | cut -f1) .osm)"
  for engine in ${ENGINES:-native osmosis}; do
    : >"$work/secs-$engine"; : >"$work/mb-$engine"; : >"$work/cpu-$engine"
    status=ok
    for ((r = 0; r < runs; r++)); do
      rm -f "$work/$c/out.map"
      if /usr/bin/time -v -o "$work/time" timeout "$limit" "$build/tavro-shp" merge-map \
          "$work/$c" --no-subfolders --output "$work/$c/out.map" --engine "$engine" \
          >"$work/log-$c-$engine" 2>&1; then :; else
        status="failed (exit $(grep 'Exit status' "$work/time" | awk '{print $NF}'); see $work/log-$c-$engine)"
      fi
      wall=$(grep 'Elapsed (wall clock)' "$work/time" | awk '{print $NF}')
      echo "$wall" | awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }' >>"$work/secs-$engine"
      echo $(( $(grep 'Maximum resident set size' "$work/time" | awk '{print $NF}') / 1024 )) >>"$work/mb-$engine"
      awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/time" >>"$work/cpu-$engine"
      rm -f "$work/$c"/out.osm "$work/$c"/out.osm.gz
    done
    size=$( [ -f "$work/$c/out.map" ] && stat -c %s "$work/$c/out.map" || echo -)
    echo "$engine: $(median <"$work/secs-$engine") s wall, $(median <"$work/cpu-$engine") s CPU, peak RSS $(median <"$work/mb-$engine") MB, map $size bytes, $status"
    grep -h '^\[WARN\]' "$work/log-$c-$engine" | head -3 || true
  done
done
