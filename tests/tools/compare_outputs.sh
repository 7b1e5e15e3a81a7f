#!/usr/bin/env bash
# Runs two builds of tavro-shp on the same inputs and compares what they
# write: every output file byte for byte (a map's creation date aside, a
# gzip file by its content, since its header carries the time), standard
# output and error line for line, and the exit code.
#
#   tests/tools/compare_outputs.sh OLD/tavro-shp NEW/tavro-shp [DATA] [--quick]
#
# DATA is the shared test data (default ../shared/data beside the project).
# Inputs: every .shp of DATA's shapefile suites (built-in writer, with and
# without intermediates), a generated Korean layer (make_districts of the
# NEW build, both engines), a folder into one map, and merges of DATA's OSM
# sets (both engines). Osmosis runs only where the launcher is found; with
# --quick it runs on the generated layer and the merges only. Prints one line
# per differing case and the counts; exits 1 when anything differs.
set -uo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
here=$(cd "$(dirname "$0")/../.." && pwd)
data=${3:-$here/../shared/data}
quick=0
[[ "${4:-}" == --quick || "${3:-}" == --quick ]] && quick=1
[[ "${3:-}" == --quick ]] && data=$here/../shared/data
make_districts=$(dirname "$new")/tests/make_districts

work=$(mktemp -d /tmp/compare-outputs.XXXXXX)
trap 'rm -rf "$work"' EXIT
cases=0
same=0
files=0
differ=()

# The folder each build lives under (its launcher lies there), as one name
# in the logs.
old_root=$(dirname "$(dirname "$old")")
new_root=$(dirname "$(dirname "$new")")

# What a run left in $work/run, one line per file: its name and a digest.
snapshot() {
    (cd "$work/run" && find . -type f | LC_ALL=C sort | while read -r f; do
        case "$f" in
            *.map) digest=$( (head -c 36 "$f"; tail -c +45 "$f") | sha256sum) ;;
            *.gz) digest=$(zcat "$f" | sha256sum) ;;
            *) digest=$(sha256sum <"$f") ;;
        esac
        echo "$f ${digest%% *}"
    done)
}

# run_case NAME SETUP ARGS...: SETUP fills $work/run with the inputs; each
# build then runs there on fresh copies.
run_case() {
    local name=$1 setup=$2
    shift 2
    local side bin root
    for side in old new; do
        [[ $side == old ]] && bin=$old root=$old_root || bin=$new root=$new_root
        rm -rf "$work/run"
        mkdir -p "$work/run"
        $setup
        (cd "$work/run" && "$bin" "$@" </dev/null >"$work/$side.out" 2>"$work/$side.err"; echo "exit $?" >>"$work/$side.err")
        sed -i "s#$root#ROOT#g" "$work/$side.out" "$work/$side.err"
        snapshot >"$work/$side.files"
    done
    cases=$((cases + 1))
    files=$((files + $(wc -l <"$work/new.files")))
    if cmp -s "$work/old.out" "$work/new.out" && cmp -s "$work/old.err" "$work/new.err" &&
        cmp -s "$work/old.files" "$work/new.files"; then
        same=$((same + 1))
    else
        differ+=("$name")
        echo "DIFFERS: $name ($*)"
        diff "$work/old.out" "$work/new.out" | head -5
        diff "$work/old.err" "$work/new.err" | head -5
        diff "$work/old.files" "$work/new.files" | head -5
    fi
}

have_osmosis=0
[[ -x "$new_root/tools/osmosis/bin/osmosis" ]] && command -v java >/dev/null && have_osmosis=1

# Every shapefile of the suites, each with the files beside it of its name.
shp_src=""
copy_shp() {
    local base=${shp_src%.*}
    cp "$base".* "$work/run/"
}
while IFS= read -r shp; do
    shp_src=$shp
    name=$(basename "$shp")
    run_case "$name native" copy_shp convert "$name" --engine native
    run_case "$name native no-keep auto" copy_shp convert "$name" --engine native --no-keep --min-zoom auto
    if ((have_osmosis && !quick)); then
        run_case "$name osmosis" copy_shp convert "$name" --engine osmosis
    fi
done < <(find "$data/shp-suites" -iname '*.shp' | LC_ALL=C sort)

# A generated Korean layer (name column SGG_NM), both engines, and a folder
# of it with two suite files into one map.
districts=$work/districts
mkdir -p "$districts"
"$make_districts" "$districts/구역.shp" >/dev/null
copy_districts() { cp "$districts"/* "$work/run/"; }
run_case "districts native" copy_districts convert 구역.shp --engine native
run_case "districts native no-keep 12" copy_districts convert 구역.shp --engine native --no-keep --min-zoom 12
run_case "districts native auto" copy_districts convert 구역.shp --engine native --min-zoom auto
if ((have_osmosis)); then
    run_case "districts osmosis" copy_districts convert 구역.shp --engine osmosis
    run_case "districts osmosis auto no-keep" copy_districts convert 구역.shp --engine osmosis --min-zoom auto --no-keep
fi
copy_folder() {
    mkdir -p "$work/run/in"
    cp "$districts"/* "$work/run/in/"
    local s
    for s in mbostock-shapefile/test/polygons pyshp/tests_shapefiles/blockgroups; do
        [[ -f "$data/shp-suites/$s.shp" ]] && cp "$data/shp-suites/$s".* "$work/run/in/"
    done
}
run_case "one map" copy_folder convert in --engine native --one-map one.map
run_case "one map auto no-keep" copy_folder convert in --engine native --one-map one.map --min-zoom auto --no-keep
run_case "folder native" copy_folder convert in --engine native

# Merges of the OSM sets.
osm_src=""
copy_osm() { cp -r "$osm_src" "$work/run/in"; }
for d in osmosis-set-merge josm osm-testdata/xml; do
    osm_src=$data/osm/$d
    [[ -d "$osm_src" ]] || continue
    run_case "merge-map $d native" copy_osm merge-map in --engine native
    run_case "merge-map $d native auto" copy_osm merge-map in --engine native --min-zoom auto
    if ((have_osmosis)); then
        run_case "merge-map $d osmosis" copy_osm merge-map in --engine osmosis
        run_case "merge-map $d osmosis 12" copy_osm merge-map in --engine osmosis --min-zoom 12
    fi
done

echo "cases: $cases, the same: $same, differing: ${#differ[@]}, output files compared: $files"
((${#differ[@]} == 0))
