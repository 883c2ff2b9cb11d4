#!/usr/bin/env bash
# Builds the fuzzers of our analytics library's readers (clang) and runs each for a bounded time
# from its seed corpus.
#   FUZZ_SECONDS  seconds per harness (default 60)
#   FUZZ_BUILD    build folder (default build/fuzz-components)
# A crash, a leak or a sanitizer report fails the script; findings stay in the build folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$repo/build/fuzz-components}"
mkdir -p "$build" && build="$(cd "$build" && pwd)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
harnesses=(spool_line http_data)
cmake --build "$build" -j2 --target "${harnesses[@]/#/fuzz_}"
for h in "${harnesses[@]}"; do
  work="$build/corpus/$h"
  mkdir -p "$work" "$build/findings/$h"
  echo "fuzz_$h: ${seconds}s"
  (cd "$build/findings/$h" && "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" "$here/corpus/$h" \
      >"$build/findings/$h.log" 2>&1) || {
    echo "fuzz_$h FAILED; last lines of $build/findings/$h.log:"
    tail -n 40 "$build/findings/$h.log"
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$h.log" || true
done
echo "component fuzzers ran clean (${seconds}s each)"
