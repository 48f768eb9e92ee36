#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs every test: the whole suite in the
# optimised build, the portable unit tests again under AddressSanitizer and UBSan, the unit tests
# of the threaded parts under ThreadSanitizer, each fuzz target for a few seconds, and the Windows
# build (mingw-w64, its libraries cross-built once, its tests under wine).
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "== $1 ($SECONDS s since the start)"; }

bash scripts/install-deps.sh

jobs=$(nproc)
step "Builds: optimised, sanitizers"
cmake --preset default
cmake --build --preset default -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"

status=0
step "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset asan -j "$jobs" || status=1

step "Unit tests of the threaded parts under ThreadSanitizer"
ctest --preset tsan -j "$jobs" || status=1

step "Fuzz targets, built with the sanitizer unit tests (a few seconds each; scripts/fuzz.sh runs them longer)"
bash scripts/fuzz.sh --seconds "${TANDEMO_CI_FUZZ_SECONDS:-5}" || status=1

step "Benchmarks (one short run each)"
bash scripts/run-benchmarks.sh --quick || status=1

step "All tests (optimised build)"
ctest --preset default -j "$jobs" || status=1

step "Windows build and its tests under wine"
bash scripts/test-windows.sh --no-install || status=1
step "Done"
exit "$status"
