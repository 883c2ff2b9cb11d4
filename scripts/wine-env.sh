# Sourced by the Wine scripts: the settings every Wine run of this project uses.
# Callers set WINEPREFIX (never ~/.wine).
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=;mshtml=}"
export WINEARCH="${WINEARCH:-win64}"
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
case "$WINEPREFIX" in
  "$HOME/.wine"|"$HOME/.wine/") echo "refusing to use ~/.wine" >&2; exit 2;;
esac
export WINEPREFIX
