#!/usr/bin/env bash
# Runs the installer itself: installs what is missing, builds the Windows build (and the native
# event catalogue checker), prepares a fresh demo Wine prefix (a copy of a template made once, the
# stand-in browser as the default browser and the http/https handler), starts the local services
# with the demo scenario (the gateway announces the demo package, the CDN serves it), copies
# TavrinOrvikSetup.exe into the prefix user's Downloads folder and starts it:
#   - with a display ($DISPLAY): a visible window, you click through it;
#   - without one: under Xvfb with an automatic click-through that saves a screenshot per page.
# At the end it prints where the product was installed, config.ini and the events the collector
# received (each checked by the catalogue checker), then stops its services and wineserver.
# Everything runs in a private network namespace: nothing leaves 127.0.0.0/8.
#
# Usage: scripts/run.sh [--no-setup] [--auto] [--gallery [scenario...]]
#   --auto      click through automatically even when a display is there
#   --gallery   instead: run the end-to-end scenarios and rewrite docs/gallery.md and
#               docs/gallery/ with their screenshots
# Build folders: $TAVRIN_BUILD_ROOT (default build/): win/ and native/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
cd "$repo"
root="${TAVRIN_BUILD_ROOT:-$repo/build}"
jobs="$(nproc)"

setup=1; auto=0; gallery=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-setup) setup=0;;
    --auto) auto=1;;
    --gallery) gallery=1; shift; break;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
  shift
done
[ "$setup" = 1 ] && "$here/setup.sh"

step() { printf '\n===== %s =====\n' "$*"; }
step "Windows build (i686-w64-mingw32)"
cmake -S . -B "$root/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build "$root/win" -j"$jobs" --target TavrinOrvikSetup TavrinOrvikPackage tavrinorvik \
  fake_browser post_message FennickUID
step "event catalogue checker (native)"
cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/native" -j"$jobs" --target event_catalogue_check

e2e=(python3 "$repo/tests/e2e/e2e.py" --build "$root/win"
     --checker "$root/native/bin/event_catalogue_check")
if [ "$gallery" = 1 ]; then
  step "end-to-end scenarios with screenshots -> docs/gallery.md"
  exec "${e2e[@]}" gallery --out "$repo/docs" "$@"
fi
if [ "$auto" = 0 ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  step "the installer on your display $DISPLAY (click through it)"
  exec "${e2e[@]}" demo --visible --shots "$root/win/e2e/demo-shots"
fi
step "the installer under Xvfb with an automatic click-through"
exec "${e2e[@]}" demo --shots "$root/win/e2e/demo-shots"
