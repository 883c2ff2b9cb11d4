#!/usr/bin/env bash
# CTest fixture of the Windows tests: "up" makes the test prefix, its drives and a kept-alive
# wineserver; "down" stops that wineserver and releases the small drive.
# Usage: wine-fixture.sh up|down <prefix> <build-dir>
#   C:\build  -> the build folder (tests run from C:\build\bin)
#   D:        -> a folder typed as a CD-ROM drive (free space rules for non-fixed drives)
#   E:        -> a small fixed drive: a 64 MiB tmpfs when mounting is allowed, else a folder
#   \\tavrinhost\share -> the folder unc_share of the build
set -uo pipefail
action="$1"; prefix="$2"; build="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="$prefix"
. "$here/wine-env.sh"
small="$build/drive_e"
case "$action" in
  up)
    wineserver -k >/dev/null 2>&1
    mkdir -p "$small" "$build/drive_d" "$build/test-results"
    if ! mountpoint -q "$small"; then
      mount -t tmpfs -o size=64m tmpfs "$small" 2>/dev/null || echo "note: E: is a plain folder (no tmpfs)"
    fi
    "$here/wine-prefix.sh" "$prefix" --link "build=$build" \
      --drive "d=$build/drive_d:cdrom" --drive "e=$small:hd" || exit 1
    # Nothing the tests write may leave the build: no user folder may lead out of the prefix.
    outside="$(find "$prefix/drive_c/users" -maxdepth 6 -type l ! -lname "$prefix/*" 2>/dev/null)"
    if [ -n "$outside" ]; then echo "user folders lead out of the prefix: $outside" >&2; exit 1; fi
    # \\tavrinhost\share: a server share for the path tests (Wine maps shares under dosdevices/unc).
    mkdir -p "$build/unc_share" "$prefix/dosdevices/unc/tavrinhost"
    ln -sfn "$build/unc_share" "$prefix/dosdevices/unc/tavrinhost/share"
    wineserver -p >/dev/null 2>&1 </dev/null
    wine wineboot >/dev/null 2>&1 </dev/null
    echo "prefix ready: $prefix"
    ;;
  down)
    wineserver -k >/dev/null 2>&1
    mountpoint -q "$small" && umount "$small"
    echo "prefix stopped: $prefix"
    ;;
esac
exit 0
