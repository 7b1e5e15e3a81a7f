#!/usr/bin/env bash
# Runs a Windows program of the cross-build under Wine, with the libraries
# of windows/deps.sh and MinGW-w64's runtime on its DLL path. CMake's
# CROSSCOMPILING_EMULATOR: ctest and the test discovery call it.
#   windows/wine-run.sh PROGRAM.exe [ARGS...]
# TAVRO_WIN_PREFIX: the libraries' prefix (default: the one deps.sh prints);
# WINEPREFIX: the Wine prefix (default: ~/.cache/tavro-win-deps/wineprefix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${TAVRO_WIN_PREFIX:-$("$here/deps.sh" --prefix)}
export WINEPREFIX=${WINEPREFIX:-${TAVRO_WIN_DEPS:-$HOME/.cache/tavro-win-deps}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

"$here/wine-prefix.sh" "$WINEPREFIX"

win() { local p=$1; echo "Z:${p//\//\\}"; }
gcc_rt=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(win "$prefix/bin");$(win "$gcc_rt");$(win /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH="$(win "$prefix/plugins")"
export PROJ_DATA="$(win "$prefix/share/proj")"
# The offscreen plug-in reads font files from one folder: the host's Noto CJK
# draws the Hangul, as on Linux.
[ -n "${QT_QPA_FONTDIR:-}" ] || [ ! -d /usr/share/fonts/opentype/noto ] ||
  export QT_QPA_FONTDIR="$(win /usr/share/fonts/opentype/noto)"
# Every program of a run keeps the caller's X display (windows/test.sh runs
# them all in Xvfb): the first one to start sets up the prefix's desktop, and
# a desktop made without a display refuses every later window.
unset WAYLAND_DISPLAY
exec "$wine" "$@"
