#!/usr/bin/env bash
# Runs a command while the local services run with the given roles, then stops them (by the
# process id started here) and exits with the command's status. One wrapper instead of a CTest
# fixture so that no other test can run between start and stop.
# Usage: with_services.sh <state-dir> <scenario-file> <roles> command [args...]
set -uo pipefail
state="$1"; scenario="$2"; roles="$3"; shift 3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runner="$here/../../services/run.py"
rm -rf "$state"; mkdir -p "$state"
python3 "$runner" --roles "$roles" --state "$state" --scenario "$scenario" \
  --ready-file "$state/ready" >"$state/run.log" 2>&1 </dev/null &
pid=$!
for _ in $(seq 1 100); do
  [ -f "$state/ready" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -f "$state/ready" ]; then
  echo "services did not start ($roles):" >&2
  cat "$state/run.log" >&2
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  exit 1
fi
"$@"
rc=$?
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $rc
