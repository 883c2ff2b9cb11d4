#!/usr/bin/env bash
# Installs everything the builds and tests need on a fresh Debian machine (run as root).
# Idempotent: a second run only checks that what it needs is there.
#   - Debian packages (i386 multiarch for wine32, MinGW-w64, Xvfb, fonts, test tools, libraries)
#   - the Windows (i686) builds of minizip and jsoncpp from Debian's source packages, and of
#     winpthreads for Windows XP from Debian's mingw-w64 source package
#   - GoogleTest for Windows from Debian's googletest sources
# Everything built here lands in $TAVRIN_DEPS (default: <repo>/.deps), which git ignores.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
deps="${TAVRIN_DEPS:-$repo/.deps}"
export DEBIAN_FRONTEND=noninteractive

log() { printf '[setup] %s\n' "$*"; }

packages=(
  wine wine32:i386 wine64
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  xvfb xauth x11-utils fonts-wqy-microhei xdotool imagemagick x11-apps
  clang libclang-rt-14-dev cmake ninja-build make pkg-config dpkg-dev
  googletest libgtest-dev libgmock-dev
  zlib1g-dev libminizip-dev libjsoncpp-dev
  nginx aria2 curl python3 zip unzip bzip2 procps iproute2
  osslsigncode openssl
)

missing_packages() {
  local p out=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || out+=("$p")
  done
  printf '%s\n' "${out[@]}"
}

enable_deb_src() {
  local changed=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: deb$' "$f"; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"; changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
      && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >> /etc/apt/sources.list; changed=1
  fi
  return $changed
}

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding i386 architecture"; dpkg --add-architecture i386; need_update=1
fi
enable_deb_src || need_update=1
# Debian's packages of services start them on install; our tests start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d; chmod +x /usr/sbin/policy-rc.d
fi

mapfile -t todo < <(missing_packages)
if [ "${#todo[@]}" -gt 0 ] && [ -n "${todo[0]}" ]; then
  [ -d /var/lib/apt/lists/partial ] && need_update=1
  log "installing: ${todo[*]}"
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${todo[@]}"
elif [ "$need_update" = 1 ]; then
  apt-get update -q
fi

# The posix thread model gives the Windows build the whole C++ standard library.
for tool in gcc g++; do
  alt="/usr/bin/i686-w64-mingw32-$tool-posix"
  [ -x "$alt" ] && update-alternatives --set "i686-w64-mingw32-$tool" "$alt" >/dev/null 2>&1 || true
done

mkdir -p "$deps/src" "$deps/i686"
"$here/build_win_deps.sh" "$deps"
log "ready (deps in $deps)"
