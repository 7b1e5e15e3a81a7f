#!/usr/bin/env bash
# Merge benchmark: our OSM merger against `osmium cat` on the same files.
#
# Writes eight synthetic OSM files (about 52 MB each, 400+ MB in all, made by
# merge_gen.py) under $BENCH_DIR, merges them with our merger and, in the
# same run, concatenates them with osmium into one .osm. Reports the median
# wall time of three runs and the peak resident memory (GNU time %M) of each
# side, then our peak memory for 1, 4 and 8 files (it must not grow with the
# number of files).
#
# Our side runs `tavro-shp merge FOLDER --output FILE` when the build has
# that command, else bench/merge_driver.cpp compiled against the core
# library (same job code).
#
# Usage: bench/merge_bench.sh [BUILD_DIR]      (default: ./build)
# Environment: BENCH_DIR (default /tmp/tavro-merge-bench), FILE_MB (52),
#              RUNS (3), KEEP_DATA=1 to keep the generated inputs.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BENCH_DIR="${BENCH_DIR:-/tmp/tavro-merge-bench}"
FILE_MB="${FILE_MB:-52}"
RUNS="${RUNS:-3}"
NFILES=8
TIME=/usr/bin/time

for tool in osmium python3 "$TIME"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

mkdir -p "$BENCH_DIR/in8" "$BENCH_DIR/in4" "$BENCH_DIR/in1" "$BENCH_DIR/out"

# --- inputs ------------------------------------------------------------------
for i in $(seq 1 $NFILES); do
    f="$BENCH_DIR/in8/part$i.osm"
    [ -s "$f" ] || python3 "$HERE/merge_gen.py" "$f" "$FILE_MB" "$i"
done
# Subsets for the memory check, as links to the same files.
for i in 1 2 3 4; do ln -f "$BENCH_DIR/in8/part$i.osm" "$BENCH_DIR/in4/part$i.osm"; done
ln -f "$BENCH_DIR/in8/part1.osm" "$BENCH_DIR/in1/part1.osm"
total_bytes=$(cat "$BENCH_DIR"/in8/*.osm | wc -c)
echo "inputs: $NFILES files, $((total_bytes / 1024 / 1024)) MiB in $BENCH_DIR/in8"

# --- our merger ----------------------------------------------------------------
if [ -x "$BUILD/tavro-shp" ] && "$BUILD/tavro-shp" --help 2>/dev/null | grep -qE '^ +merge '; then
    ours() { measure "$BUILD/tavro-shp" merge "$1" --output "$2"; }
    echo "ours: $BUILD/tavro-shp merge"
else
    [ -f "$BUILD/libtavro_core.a" ] || { echo "no $BUILD/libtavro_core.a: build first" >&2; exit 1; }
    DRIVER="$BENCH_DIR/merge_driver"
    g++ -O2 -std=c++20 -I"$ROOT" $(pkg-config --cflags libxml-2.0 Qt6Core) -fPIC \
        "$HERE/merge_driver.cpp" "$BUILD/libtavro_core.a" "$BUILD/libtavro_mapfile.a" \
        "$BUILD/libtavro_conversion.a" "$BUILD/platform/libtavro_platform.a" \
        $(pkg-config --libs libxml-2.0 zlib Qt6Core proj shapelib icu-uc) -lgeos_c -lpthread \
        -o "$DRIVER"
    ours() { measure "$DRIVER" "$1" "$2"; }
    echo "ours: bench/merge_driver (tavro-shp has no merge command yet)"
fi
osmium_cat() { measure osmium cat -f osm -O -o "$2" "$1"/*.osm; }

# Runs the command "$@" under GNU time; prints "seconds kilobytes".
measure() {
    local log="$BENCH_DIR/out/time.txt"
    "$TIME" -f "%e %M" -o "$log" "$@" >/dev/null 2>"$BENCH_DIR/out/stderr.txt" || {
        cat "$BENCH_DIR/out/stderr.txt" >&2
        exit 1
    }
    tail -n 1 "$log"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# --- timed runs, alternating ---------------------------------------------------
: >"$BENCH_DIR/out/ours.txt"
: >"$BENCH_DIR/out/osmium.txt"
for r in $(seq 1 "$RUNS"); do
    ours "$BENCH_DIR/in8" "$BENCH_DIR/out/merged.osm" >>"$BENCH_DIR/out/ours.txt"
    osmium_cat "$BENCH_DIR/in8" "$BENCH_DIR/out/osmium.osm" >>"$BENCH_DIR/out/osmium.txt"
    echo "run $r: ours $(tail -n1 "$BENCH_DIR/out/ours.txt")  osmium $(tail -n1 "$BENCH_DIR/out/osmium.txt")  (s KiB)"
done
ours_s=$(cut -d' ' -f1 "$BENCH_DIR/out/ours.txt" | median)
ours_kb=$(cut -d' ' -f2 "$BENCH_DIR/out/ours.txt" | sort -g | tail -n1)
osm_s=$(cut -d' ' -f1 "$BENCH_DIR/out/osmium.txt" | median)
osm_kb=$(cut -d' ' -f2 "$BENCH_DIR/out/osmium.txt" | sort -g | tail -n1)

nodes_in=$(grep -c '<node ' "$BENCH_DIR"/in8/*.osm | awk -F: '{s+=$2} END {print s}')
nodes_out=$(grep -c '<node ' "$BENCH_DIR/out/merged.osm")
echo "nodes: $nodes_in in, $nodes_out merged; output $(($(wc -c <"$BENCH_DIR/out/merged.osm") / 1024 / 1024)) MiB"

# --- memory against the number of files ---------------------------------------
mem1=$(ours "$BENCH_DIR/in1" "$BENCH_DIR/out/m1.osm" | cut -d' ' -f2)
mem4=$(ours "$BENCH_DIR/in4" "$BENCH_DIR/out/m4.osm" | cut -d' ' -f2)

echo
echo "== merge of $NFILES files, $((total_bytes / 1024 / 1024)) MiB (median of $RUNS) =="
printf '%-8s %8s s  %8s MiB peak\n' ours "$ours_s" "$((ours_kb / 1024))"
printf '%-8s %8s s  %8s MiB peak\n' osmium "$osm_s" "$((osm_kb / 1024))"
awk -v a="$ours_s" -v b="$osm_s" 'BEGIN { printf "ratio    %8.2f  (target <= 1.0)\n", a / b }'
echo "ours peak memory: 1 file $((mem1 / 1024)) MiB, 4 files $((mem4 / 1024)) MiB, 8 files $((ours_kb / 1024)) MiB (target < 64)"

rm -f "$BENCH_DIR"/out/*.osm
[ "${KEEP_DATA:-0}" = 1 ] || rm -rf "$BENCH_DIR"
