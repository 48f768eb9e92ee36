#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs every test: the whole suite in the
# optimised build, the portable unit tests again under AddressSanitizer and UBSan, the unit tests
# of the threaded parts under ThreadSanitizer, each fuzz target for a few seconds, and the Windows
# build (mingw-w64, its libraries cross-built once, its tests under wine).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"

status=0
echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset asan -j "$jobs" || status=1

echo "== Unit tests of the threaded parts under ThreadSanitizer"
ctest --preset tsan -j "$jobs" || status=1

echo "== Fuzz targets, built with the sanitizer unit tests (a few seconds each; scripts/fuzz.sh runs them longer)"
bash scripts/fuzz.sh --seconds "${TANDEMO_CI_FUZZ_SECONDS:-5}" || status=1

echo "== Benchmarks (one short run each)"
bash scripts/run-benchmarks.sh --quick || status=1

echo "== All tests (optimised build)"
ctest --preset default -j "$jobs" || status=1

echo "== Windows build and its tests under wine"
bash scripts/test-windows.sh --no-install || status=1
exit "$status"
