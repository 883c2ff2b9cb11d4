#!/usr/bin/env bash
# CTest fixture of tests that need the local services: "up" starts services/run.py in the
# background with the given roles and a fresh state folder and waits until every role listens;
# "down" stops that process (by its recorded id) and nothing else.
# Usage: services-fixture.sh up|down <state-dir> [roles]
#   roles: comma-separated role modules of services/roles (default: collector)
# The state folder is emptied at "up"; tests read what the services received from it.
set -uo pipefail
action="$1"; state="$2"; roles="${3:-collector}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pid_file="$state.pid"
log_file="$state.log"

stop_running() {
  if [ -f "$pid_file" ]; then
    pid="$(cat "$pid_file")"
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$pid_file"
  fi
}

case "$action" in
  up)
    stop_running
    rm -rf "$state"
    mkdir -p "$state"
    python3 "$here/../services/run.py" --roles "$roles" --state "$state" \
      --ready-file "$state/ready" >"$log_file" 2>&1 </dev/null &
    echo $! >"$pid_file"
    for _ in $(seq 1 100); do
      [ -f "$state/ready" ] && { echo "services ready ($roles): $state"; exit 0; }
      kill -0 "$(cat "$pid_file")" 2>/dev/null || break
      sleep 0.1
    done
    echo "services did not start ($roles); log:" >&2
    cat "$log_file" >&2
    stop_running
    exit 1
    ;;
  down)
    stop_running
    echo "services stopped: $state"
    ;;
  *)
    echo "usage: $0 up|down <state-dir> [roles]" >&2
    exit 2
    ;;
esac
exit 0
