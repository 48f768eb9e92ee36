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

failed=()
# Runs one stage; a stage that fails is named again at the end, with the tests it failed, so the
# last lines of the log say what went wrong.
stage() {
  local name=$1 tree=$2 started
  shift 2
  step "$name"
  started=$(date +%s)
  if ! "$@"; then
    local tests="" list=$tree/Testing/Temporary/LastTestsFailed.log
    if [[ -n $tree && -f $list && $(stat -c %Y "$list") -ge $started ]]; then
      tests=$(cut -d: -f2 "$tree/Testing/Temporary/LastTestsFailed.log" | paste -sd ' ' -)
    fi
    failed+=("$name${tests:+: $tests}")
  fi
}

stage "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer" build/asan \
  ctest --preset asan -j "$jobs"
stage "Unit tests of the threaded parts under ThreadSanitizer" build/tsan \
  ctest --preset tsan -j "$jobs"
stage "Fuzz targets, built with the sanitizer unit tests (a few seconds each; scripts/fuzz.sh runs them longer)" "" \
  bash scripts/fuzz.sh --seconds "${TANDEMO_CI_FUZZ_SECONDS:-5}"
stage "Benchmarks (one short run each)" "" bash scripts/run-benchmarks.sh --quick
# An end-to-end case drives real compositors, buses and web processes on a shared machine; one
# that fails gets a second try, and is named at the end either way.
stage "All tests (optimised build)" build/default \
  bash -o pipefail -c 'ctest --preset default -j "$1" --repeat until-pass:2 | tee build/default/ctest.log' \
  ctest "$jobs"
stage "Windows build and its tests under wine" build/windows \
  bash scripts/test-windows.sh --no-install

retried=$(cat build/default/ctest.log build/windows/ctest.log 2>/dev/null |
  grep -E 'Test +#[0-9]+: .*\*\*\*' | grep -v '\*\*\*Skipped' |
  sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u | paste -sd ' ' - || true)
if [[ -n $retried ]]; then
  echo "   failed on a first try: $retried"
fi
if ((${#failed[@]} > 0)); then
  step "Done, with failures"
  printf '   failed: %s\n' "${failed[@]}"
  exit 1
fi
step "Done"
