#!/usr/bin/env bash
# Makes a Wine prefix once: Wine's own fonts in its Fonts folder (else Qt's
# interface font falls back to a serif face) and no Mono or Gecko prompt.
#   windows/wine-prefix.sh DIR
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/.tavro-ready" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$WINEPREFIX/.tavro-ready" ] && exit 0
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
start=$SECONDS
( unset DISPLAY WAYLAND_DISPLAY; "$wine" wineboot --init >/dev/null 2>&1 || true; "$wineserver" -w )
if [ -d /usr/share/wine/fonts ]; then
  cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
touch "$WINEPREFIX/.tavro-ready"
echo "(Wine prefix $WINEPREFIX made in $((SECONDS - start)) s)" >&2
