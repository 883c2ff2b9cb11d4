#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test tier:
#   1. native build (clang, ASan + UBSan): the platform-free code and its tests, then the
#      libFuzzer harnesses of the readers of network bytes for a bounded time (FUZZ_SECONDS)
#   2. Windows build (MinGW-w64 i686): everything; its tests run under Wine inside Xvfb
#   3. the production deployment profile, built to prove it compiles (never run)
# Usage: scripts/test.sh [--no-setup] [ctest arguments for the Windows tier...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
cd "$repo"
jobs="$(nproc)"

if [ "${1:-}" = "--no-setup" ]; then shift; else "$here/setup.sh"; fi

step() { printf '\n===== %s =====\n' "$*"; }

step "native build (clang, sanitizers)"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/native -j"$jobs"
step "native tests"
ctest --test-dir build/native --output-on-failure -j"$jobs"

# Every parser of bytes from the network or from disk has a libFuzzer harness; each runs for a
# bounded time from its committed seeds (FUZZ_SECONDS, default 30).
export FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
step "fuzzers (bounded: ${FUZZ_SECONDS} s each)"
"$here/fuzz.sh"

step "Windows build (i686-w64-mingw32)"
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/win -j"$jobs"

step "production profile (compile only)"
cmake -S . -B build/win-production -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_PROFILE=production \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/win-production -j"$jobs" --target TavrinOrvikSetup

step "Windows tests under Wine"
"$here/with-display.sh" ctest --test-dir build/win --output-on-failure "$@"
step "all tiers passed"
