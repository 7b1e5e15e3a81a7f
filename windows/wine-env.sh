# The start shared by the checks that use the Windows build as a user would
# (zip-check.sh, installer-check.sh, installer-screenshots.sh); sourced, as
# their first step:
#   . "$(dirname "$0")/wine-env.sh" NAME SCREEN "$@"
# The calling script runs again on an X display of its own (Xvfb, SCREEN as
# 1280x900x24), as a user's programs all run on one desktop: the first Wine
# program sets up the prefix's desktop, and a desktop set up without a
# display refuses every later window. Then, in the project's root: $root,
# $wine, $wineserver, fail, and a new work folder $work (NAME in its name)
# with a new Wine prefix $work/prefix, exported as WINEPREFIX, made by
# wine-prefix.sh; at exit its Wine server stops and the folder goes. Wine
# makes no menu entries of its own on the host, and nothing of the build
# lane's Wine settings (windows/wine-run.sh) leaks in.
[ $# -ge 2 ] || { echo "wine-env.sh: NAME SCREEN expected" >&2; exit 2; }
if [ "${TAVRO_WINE_ENV_DISPLAY:-}" != "$0" ]; then
  exec xvfb-run -a -s "-screen 0 $2" env TAVRO_WINE_ENV_DISPLAY="$0" "$0" "${@:3}"
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
trap 'WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR PROJ_DATA PROJ_LIB WAYLAND_DISPLAY
windows/wine-prefix.sh "$WINEPREFIX"
