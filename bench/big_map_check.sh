#!/usr/bin/env bash
# A map over SIZE_GB gigabytes (default 4.3) written by the built-in writer
# (bench/big_map.cpp) and read back, every tile of zoom 14 from the first to
# the last, with the mapsforge reader (tests/tools/MapTileDump.java): the
# points read must be all the points written. Needs about twice SIZE_GB of
# disk in WORK_DIR.
#   bench/big_map_check.sh [BUILD_DIR] [WORK_DIR] [SIZE_GB]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/tavro-big-map}
gb=${3:-4.3}
mkdir -p "$work"
cp=$(ls /usr/share/java/mapsforge-map-reader.jar /usr/share/java/mapsforge-map.jar \
  /usr/share/java/mapsforge-core.jar | paste -sd:)
start=$(date +%s.%N)
written=$("$build/big_map" "$work/big.map" "$gb")
end=$(date +%s.%N)
points=$(echo "$written" | sed -n 's/^points=\([0-9]*\).*/\1/p')
echo "written: $written, $(stat -c %s "$work/big.map") bytes in $(echo "$end - $start" | bc) s"
read=$(java -Xmx1g -cp "$cp" "$here/tests/tools/MapTileDump.java" "$work/big.map" check 14 14)
echo "read back: $read"
echo "$read" | grep -q " pois=$points " && echo "OK: every point read back" || { echo "FAIL"; exit 1; }
rm -f "$work/big.map"
