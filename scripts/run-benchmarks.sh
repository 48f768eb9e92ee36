#!/usr/bin/env bash
# Runs every benchmark of the optimised build. --quick runs each briefly (as CI does): the micro
# benchmarks, and the short forms of the stop and input latency benchmark, of the Wayland input
# latency benchmark and of the endurance benchmark, which print their figures against their goals
# without failing on them. The full run
# also measures start-up time and memory against a minimal WebKit window, and runs the stop,
# latency (X11 and Wayland) and endurance benchmarks at full length.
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
  # A benchmark that cannot measure reports "ERROR OCCURRED" and still exits with 0.
  output=$("$bench" --benchmark_min_time="$min_time" 2>&1) || status=1
  echo "$output"
  if grep -q "ERROR OCCURRED" <<<"$output"; then
    echo "$(basename "$bench"): a benchmark could not measure" >&2
    status=1
  fi
done
if $quick; then
  echo "-- session_stop --quick"
  /usr/bin/python3 bench/session_stop.py --build-dir build/default --quick || status=1
  echo "-- endurance --quick"
  /usr/bin/python3 bench/endurance.py --build-dir build/default --quick || status=1
  echo "-- input_wayland --quick"
  /usr/bin/python3 bench/input_wayland.py --build-dir build/default --quick || status=1
else
  echo "-- startup_memory"
  /usr/bin/python3 bench/startup_memory.py --build-dir build/default || status=1
  echo "-- session_stop"
  /usr/bin/python3 bench/session_stop.py --build-dir build/default || status=1
  echo "-- endurance"
  /usr/bin/python3 bench/endurance.py --build-dir build/default || status=1
  echo "-- input_wayland"
  /usr/bin/python3 bench/input_wayland.py --build-dir build/default || status=1
fi
exit "$status"
