#!/usr/bin/env bash
# Runs a Windows program of the build under Wine in the test prefix, from a C:\ path.
# Usage: wine-run.sh <prefix> <build-dir> <program.exe> [args...]
# The build folder is linked as C:\build in the prefix. Output goes to a file first and is
# printed after Wine ends: a pipe held by a kept-alive wineserver could hang the caller.
set -uo pipefail
prefix="$1"; build="$2"; exe="$3"; shift 3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="$prefix"
. "$here/wine-env.sh"
build="$(cd "$build" && pwd -P)"
exe="$(cd "$(dirname "$exe")" && pwd -P)/$(basename "$exe")"
case "$exe" in
  "$build"/*) rel="${exe#"$build"/}";;
  *) echo "wine-run: $exe is not inside $build" >&2; exit 2;;
esac
winpath="C:\\build\\${rel//\//\\}"
out="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")"
(cd "$prefix/drive_c" && wine "$winpath" "$@" >"$out" 2>&1 </dev/null)
rc=$?
tr -d '\r' < "$out"
rm -f "$out"
exit $rc
