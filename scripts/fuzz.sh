#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang) of every parser that reads bytes from the network or
# from disk, and runs each for a bounded time from its committed seed corpus.
#   FUZZ_SECONDS   seconds per harness (default 60)
#   FUZZ_BUILD     build root (default build/fuzz); each project gets a folder below it
# Usage: scripts/fuzz.sh [project ...]   projects: net gateway components (default: all)
# A crash, a leak or a sanitizer report fails the script; the finding is left in the build
# folder (findings/<harness>/crash-*, leak-*, timeout-*) to reproduce with: <harness> <file>.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
root="${FUZZ_BUILD:-$repo/build/fuzz}"

# project: source folder, longest input in bytes, harnesses
declare -A folder=([net]=net/fuzz [gateway]=gateway/fuzz [components]=components/fuzz)
declare -A max_len=([net]=8192 [gateway]=4096 [components]=4096)
declare -A harnesses=(
  [net]="reply_header chunked_body dns_reply transfer_head resume_record package_name certificate"
  [gateway]="package_reply welcome_reply banner_reply"
  [components]="spool_line http_data")

projects=("$@")
[ ${#projects[@]} -gt 0 ] || projects=(net gateway components)
for p in "${projects[@]}"; do
  [ -n "${folder[$p]:-}" ] || { echo "unknown fuzz project $p" >&2; exit 2; }
  src="$repo/${folder[$p]}"
  build="$root/$p"
  mkdir -p "$build" && build="$(cd "$build" && pwd)"
  read -r -a list <<< "${harnesses[$p]}"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${list[@]/#/fuzz_}"
  for h in "${list[@]}"; do
    work="$build/corpus/$h"   # grows while fuzzing; the committed seeds stay untouched
    mkdir -p "$work" "$build/findings/$h"
    echo "fuzz_$h: ${seconds}s"
    (cd "$build/findings/$h" && "$build/bin/fuzz_$h" -max_total_time="$seconds" \
        -max_len="${max_len[$p]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$work" "$src/corpus/$h" >"$build/findings/$h.log" 2>&1) || {
      echo "fuzz_$h FAILED; last lines of $build/findings/$h.log:"
      tail -n 40 "$build/findings/$h.log"
      exit 1
    }
    grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$h.log" || true
  done
done
echo "fuzzers ran clean (${seconds}s each): ${projects[*]}"
