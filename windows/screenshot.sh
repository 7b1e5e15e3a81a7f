#!/usr/bin/env bash
# The README's picture of the window under Wine: the Windows build's main
# window on Qt's windows plug-in, in Xvfb, after converting the Korean
# district layer with the built-in engine (preview drawn, the log's lines).
#   windows/screenshot.sh [BUILD_DIR] [OUT.png]   (default: build-windows,
#                                                  docs/window-wine.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-windows}")
out=$(realpath -m "${2:-docs/window-wine.png}")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TAVRO_WIN_PREFIX=$(windows/deps.sh --prefix) QT_QPA_PLATFORM=windows
windows/wine-run.sh "$build/tests/make_districts.exe" "Z:${work//\//\\}\\서울_구경계.shp"
xvfb-run -a -s "-screen 0 1280x900x24" windows/wine-run.sh "$build/tests/window_screenshot.exe" \
  "Z:${work//\//\\}\\서울_구경계.shp" SGG_NM "Z:${work//\//\\}\\shot.png"
cp "$work/shot.png" "$out"
echo "$out"
