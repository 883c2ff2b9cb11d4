#!/usr/bin/env bash
# Builds the Windows (i686, static) copies of minizip, jsoncpp and GoogleTest into $1/i686.
# Sources come from Debian's source packages (apt-get source) and /usr/src/googletest.
set -euo pipefail
deps="$1"
src="$deps/src"
prefix="$deps/i686"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$here/../cmake/mingw-i686.cmake"
log() { printf '[deps] %s\n' "$*"; }
mkdir -p "$src" "$prefix/include" "$prefix/lib"
jobs="$(nproc)"

# minizip: contrib/minizip of Debian's zlib source (the main suite's version; the security
# suite's newer source is not on the mirror).
if [ ! -f "$prefix/lib/libminizip.a" ]; then
  log "minizip"
  zdir="$(ls -d "$src"/zlib-*/ 2>/dev/null | head -n1 || true)"
  if [ -z "$zdir" ]; then
    (cd "$src" && apt-get source -q --download-only zlib=1:1.2.13.dfsg-1 >/dev/null \
       && dpkg-source -x --skip-patches zlib_1.2.13.dfsg-1.dsc zlib-1.2.13 >/dev/null)
    zdir="$src/zlib-1.2.13/"
  fi
  m="$zdir/contrib/minizip"
  b="$deps/build/minizip"; rm -rf "$b"; mkdir -p "$b"
  for f in unzip ioapi iowin32 zip; do
    i686-w64-mingw32-gcc -O2 -DNOCRYPT -DNOUNCRYPT -c "$m/$f.c" -o "$b/$f.o"
  done
  i686-w64-mingw32-ar rcs "$prefix/lib/libminizip.a" "$b"/*.o
  mkdir -p "$prefix/include/minizip"
  cp "$m"/unzip.h "$m"/zip.h "$m"/ioapi.h "$m"/iowin32.h "$prefix/include/minizip/"
fi

# jsoncpp: Debian's source package, built with its own CMake.
if [ ! -f "$prefix/lib/libjsoncpp.a" ]; then
  log "jsoncpp"
  jdir="$(ls -d "$src"/libjsoncpp-*/ 2>/dev/null | head -n1 || true)"
  if [ -z "$jdir" ]; then
    (cd "$src" && apt-get source -q libjsoncpp >/dev/null)
    jdir="$(ls -d "$src"/libjsoncpp-*/ | head -n1)"
  fi
  b="$deps/build/jsoncpp"; rm -rf "$b"
  cmake -S "$jdir" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=OFF -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_EXAMPLE=OFF >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null
  cmake --install "$b" >/dev/null
fi

# GoogleTest for Windows from Debian's googletest sources.
if [ ! -f "$prefix/lib/libgtest.a" ]; then
  log "googletest"
  b="$deps/build/googletest"; rm -rf "$b"
  cmake -S /usr/src/googletest -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null
  cmake --install "$b" >/dev/null
fi
log "done"
