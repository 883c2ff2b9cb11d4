#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the network readers (clang) in build/fuzz and runs each one
# for a bounded time from its committed seed corpus.
#   FUZZ_SECONDS   seconds per harness (default 60)
#   FUZZ_BUILD     build folder (default build/fuzz)
# A crash, a leak or a sanitizer report fails the script; the finding is left in the build
# folder (crash-*, leak-*, timeout-*) to reproduce with: <harness> <file>.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$repo/build/fuzz}"
mkdir -p "$build" && build="$(cd "$build" && pwd)"

cmake -S "$repo/net/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
harnesses=(reply_header chunked_body dns_reply transfer_head)
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}"

for h in "${harnesses[@]}"; do
  seeds="$repo/net/fuzz/corpus/$h"
  work="$build/corpus/$h"   # grows while fuzzing; the committed seeds stay untouched
  mkdir -p "$work" "$build/findings/$h"
  echo "fuzz_$h: ${seconds}s"
  (cd "$build/findings/$h" && "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" "$seeds" \
      >"$build/findings/$h.log" 2>&1) || {
    echo "fuzz_$h FAILED; last lines of $build/findings/$h.log:"
    tail -n 40 "$build/findings/$h.log"
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$h.log" || true
done
echo "fuzzers ran clean (${seconds}s each)"
