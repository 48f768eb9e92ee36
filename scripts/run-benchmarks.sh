#!/usr/bin/env bash
# Runs every benchmark of the optimised build. --quick runs each briefly (as CI does); the full
# run also measures start-up time and memory against a minimal WebKit window.
set -euo pipefail
cd "$(dirname "$0")/.."
min_time=0.5
quick=false
if [ "${1:-}" = "--quick" ]; then
  min_time=0.01
  quick=true
fi
status=0
for bench in build/default/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "-- $(basename "$bench")"
  "$bench" --benchmark_min_time="$min_time" || status=1
done
if ! $quick; then
  echo "-- startup_memory"
  /usr/bin/python3 bench/startup_memory.py --build-dir build/default || status=1
  echo "-- session_stop"
  /usr/bin/python3 bench/session_stop.py --build-dir build/default || status=1
fi
exit "$status"
