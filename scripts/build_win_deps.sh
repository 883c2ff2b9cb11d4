#!/usr/bin/env bash
# Builds the Windows (i686, static) copies of minizip, jsoncpp and GoogleTest into $1/i686, and
# winpthreads for Windows XP into $1/winpthreads-xp and a size-optimised jsoncpp into
# $1/jsoncpp-small.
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

# jsoncpp again, for the program: optimised for size, one section per function, and without
# <iostream>. The library names std::cerr only when built without exceptions, but the include
# alone makes every object that has it construct the standard streams at start-up, which links
# their objects, their wide twins and the file buffers into the program (about 200 KB).
js="$deps/jsoncpp-small"
if [ ! -f "$js/lib/libjsoncpp.a" ]; then
  log "jsoncpp (size-optimised)"
  jdir="$(ls -d "$src"/libjsoncpp-*/ 2>/dev/null | head -n1 || true)"
  if [ -z "$jdir" ]; then
    (cd "$src" && apt-get source -q libjsoncpp >/dev/null)
    jdir="$(ls -d "$src"/libjsoncpp-*/ | head -n1)"
  fi
  b="$deps/build/jsoncpp-small"; rm -rf "$b" "$js"
  cmake -S "$jdir" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_CXX_FLAGS="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -D_GLIBCXX_IOSTREAM=1" \
    -DCMAKE_INSTALL_PREFIX="$js" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=OFF -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_EXAMPLE=OFF >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null
  cmake --install "$b" >/dev/null
fi

# winpthreads for Windows XP: the toolchain's static thread library as Debian builds it targets
# Windows 10 and imports GetTickCount64, which XP lacks; the same source built for NT 5.1 falls
# back to the performance counter. Built from Debian's mingw-w64 source package of the installed
# headers' version, into a folder of its own that the Windows build searches before the
# toolchain's libraries.
wp="$deps/winpthreads-xp"
if [ ! -f "$wp/lib/libwinpthread.a" ]; then
  log "winpthreads (XP)"
  mver="$(dpkg-query -W -f='${Version}' mingw-w64-i686-dev)"
  upstream="${mver%-*}"
  tarball="$src/mingw-w64_${upstream}.orig.tar.bz2"
  if [ ! -f "$tarball" ]; then
    (cd "$src" && apt-get source -q --download-only "mingw-w64=$mver" >/dev/null)
  fi
  wsrc="$src/mingw-w64-winpthreads-$upstream"
  if [ ! -d "$wsrc" ]; then
    rm -rf "$wsrc.tmp"; mkdir -p "$wsrc.tmp"
    tar xjf "$tarball" -C "$wsrc.tmp" --wildcards '*/mingw-w64-libraries/winpthreads/*'
    mv "$wsrc.tmp"/*/mingw-w64-libraries/winpthreads "$wsrc"; rm -rf "$wsrc.tmp"
  fi
  b="$deps/build/winpthreads-xp"; rm -rf "$b"; mkdir -p "$b"
  (cd "$b" && "$wsrc/configure" --host=i686-w64-mingw32 --prefix="$b/install" --disable-shared \
      --enable-static CFLAGS="-O2 -D_WIN32_WINNT=0x0501 -DWINVER=0x0501" >/dev/null \
    && make -j"$jobs" >/dev/null && make install >/dev/null)
  i686-w64-mingw32-nm "$b/install/lib/libwinpthread.a" > "$b/symbols.txt"
  if grep -q GetTickCount64 "$b/symbols.txt"; then
    echo "winpthreads still imports GetTickCount64" >&2; exit 1
  fi
  mkdir -p "$wp/lib.tmp"
  cp "$b/install/lib/libwinpthread.a" "$wp/lib.tmp/libwinpthread.a"
  cp "$b/install/lib/libwinpthread.a" "$wp/lib.tmp/libpthread.a"
  rm -rf "$wp/lib"; mv "$wp/lib.tmp" "$wp/lib"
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
