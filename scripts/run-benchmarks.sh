#!/usr/bin/env bash
# Runs every benchmark of the optimised build. --quick runs each briefly (as CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
min_time=0.5
[ "${1:-}" = "--quick" ] && min_time=0.01
status=0
for bench in build/default/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "-- $(basename "$bench")"
  "$bench" --benchmark_min_time="$min_time" || status=1
done
exit "$status"
