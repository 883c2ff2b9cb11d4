#!/usr/bin/env bash
# Makes (once) a test-owned Wine prefix with the settings our tests rely on:
#   64-bit prefix (or 32-bit with --win32), no Z: drive, X11 Managed=N, CJK font substitutes,
#   quiet debug, no menu builder, optional Windows version (--winver winxp|win7|win10), and the
#   user's Desktop, Documents, Downloads, Music, Pictures, Videos and Templates as real folders
#   inside the prefix (Wine links them to the Linux home folder).
# Usage: wine-prefix.sh <prefix> [--win32] [--winver V] [--link NAME=UNIXDIR ...]
#                        [--drive L=UNIXDIR:TYPE ...]
#   --link makes drive_c/NAME a symbolic link to UNIXDIR (so programs run from C:\ paths).
#   --drive adds drive L: on UNIXDIR with the Wine drive type TYPE (hd, cdrom, network, floppy).
set -euo pipefail
prefix="$1"; shift
arch=win64; winver=""; links=(); drives=()
while [ $# -gt 0 ]; do
  case "$1" in
    --win32) arch=win32;;
    --winver) winver="$2"; shift;;
    --link) links+=("$2"); shift;;
    --drive) drives+=("$2"); shift;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
  shift
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="$prefix" WINEARCH="$arch"
. "$here/wine-env.sh"
stamp="$prefix/.tavrin-ready"

# Writes one value in both registry views (HKCU is not redirected; HKLM\Software is).
reg_add() {
  local key="$1" name="$2" data="$3" type="${4:-REG_SZ}" view
  for view in 64 32; do
    [ "$arch" = win32 ] && [ "$view" = 64 ] && continue
    wine reg add "$key" /v "$name" /t "$type" /d "$data" /f $([ "$arch" = win64 ] && echo "/reg:$view") </dev/null
  done
}
want="settings=2 arch=$arch winver=${winver:-default}"

if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"; mkdir -p "$(dirname "$prefix")"
  wineboot -i >"$prefix.boot.log" 2>&1 </dev/null
  wineserver -w
  {
    reg_add 'HKCU\Software\Wine\X11 Driver' Managed N
    reg_add 'HKCU\Software\Wine\DllOverrides' winemenubuilder.exe ''
    reg_add 'HKCU\Software\Wine\WineDbg' ShowCrashDialog 0 REG_DWORD
    for font in 'Microsoft Yahei' SimHei SimSun; do
      reg_add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' "$font" 'WenQuanYi Micro Hei'
    done
    if [ -n "$winver" ]; then reg_add 'HKCU\Software\Wine' Version "$winver"; fi
  } >>"$prefix.boot.log" 2>&1
  wineserver -w
  # Without Z: the roomiest-drive rule cannot pick the Linux root.
  rm -f "$prefix/dosdevices/z:"
  wineserver -k >/dev/null 2>&1 || true
  echo "$want" > "$stamp"
fi
# Wine links the prefix user's shell folders to the Linux home folder (or its XDG folders): a
# program saved "to Downloads" would land in the home folder of whoever runs the tests. Every
# such link becomes a real folder of the prefix, also in prefixes made before this rule.
own_user_folders() {
  local entry target
  for entry in "$prefix"/drive_c/users/*/* "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/*; do
    [ -L "$entry" ] || continue
    target="$(readlink -f "$entry" 2>/dev/null || true)"
    case "$target" in "$prefix"/*) continue;; esac
    rm -f "$entry"
    mkdir -p "$entry"
  done
}
own_user_folders

for l in ${links[@]+"${links[@]}"}; do
  name="${l%%=*}"; target="${l#*=}"
  ln -sfn "$target" "$prefix/drive_c/$name"
done
if [ ${#drives[@]} -gt 0 ]; then
  for d in "${drives[@]}"; do
    letter="${d%%=*}"; rest="${d#*=}"; dir="${rest%:*}"; type="${rest##*:}"
    mkdir -p "$dir"
    ln -sfn "$dir" "$prefix/dosdevices/$letter:"
    reg_add 'HKLM\Software\Wine\Drives' "$letter:" "$type" >>"$prefix.boot.log" 2>&1
  done
  wineserver -w
fi
