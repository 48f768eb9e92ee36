#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) and runs each of them in
# turn, on its seed corpus and on the corpus earlier runs grew in build/fuzz/corpus.
#
#   scripts/fuzz.sh [--seconds N] [--runs N] [TARGET...]
#
# Each target runs until N seconds (default 60) or N runs have passed, whichever comes first.
# Inputs that crash, leak or hang are written to build/fuzz/findings/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=-1
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) targets+=("fuzz_$1"); shift ;;
  esac
done

# The fuzz targets live in the sanitizer build beside the unit tests; their corpus and findings
# are kept in build/fuzz so that a fresh sanitizer build keeps what earlier runs grew.
tree=build/asan
build=build/fuzz
cmake --preset asan >/dev/null
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

# The shared conformance data lies beside the checkout, as for the tests.
testdata="${TANDEMO_SHARED_TESTDATA:-$PWD/../shared/testdata}"
[ -d "$testdata" ] || echo "note: no shared test data at $testdata; URL seeds come from the corpus only"
seeds="$build/seeds"
rm -rf "$seeds"
python3 fuzz/make_corpus.py "$seeds" "$testdata"

mkdir -p "$build/findings"
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$seeds/$name"
  log="$build/findings/$name.log"
  started=$(date +%s)
  if "$tree/fuzz/$target" -max_total_time="$seconds" -runs="$runs" -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
       "$corpus" "$seeds/$name" >"$log" 2>&1; then
    result=clean
  else
    result=FINDING
    status=1
  fi
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$name: $result, ${done_runs:-?} runs in $(($(date +%s) - started)) s"
  [ "$result" = clean ] || tail -n 40 "$log"
done
exit "$status"
