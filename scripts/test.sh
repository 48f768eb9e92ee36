#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs every test: the whole suite in the
# optimised build, the unit tests again under AddressSanitizer and UBSan and under ThreadSanitizer
# (the threaded parts), the program with its backends under each in a chosen set of end-to-end
# cases, each fuzz target for a few seconds, the Windows build (mingw-w64, its libraries
# cross-built once, its tests under wine), and the build, unit tests and Wayland cases on Debian 13
# (in a root made with debootstrap, kept in build/debian13). The debug tree is built file by file,
# so that each file is seen to include what it uses.
#
# usage: scripts/test.sh [--linux-only | --windows-only | --debian13-only]
#   --linux-only     only this machine's Linux stages (builds, sanitizers, fuzzing, benchmarks,
#                    every test of the optimised build)
#   --windows-only   only the Windows build and its tests under wine
#   --debian13-only  only the Debian 13 stage
set -euo pipefail
cd "$(dirname "$0")/.."

linux=true windows=true debian13=true
case "${1:-}" in
  "") ;;
  --linux-only) windows=false debian13=false ;;
  --windows-only) linux=false debian13=false ;;
  --debian13-only) linux=false windows=false ;;
  *) sed -n '10,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

step() { echo "== $1 ($SECONDS s since the start)"; }

bash scripts/install-deps.sh

jobs=$(nproc)
failed=() times=() not_run=()
# Runs one stage; a stage that fails is named again at the end, with the tests it failed, so the
# last lines of the log say what went wrong, and every stage's time is given there.
stage() {
  local name=$1 tree=$2 started
  shift 2
  step "$name"
  started=$(date +%s)
  if ! "$@"; then
    local tests="" list=$tree/Testing/Temporary/LastTestsFailed.log
    if [[ -n $tree && -f $list && $(stat -c %Y "$list") -ge $started ]]; then
      tests=$(cut -d: -f2 "$list" | paste -sd ' ' -)
    fi
    failed+=("$name${tests:+: $tests}")
  fi
  times+=("$(printf '%5d s  %s' "$(($(date +%s) - started))" "$name")")
}

builds() {
  cmake --preset default && cmake --build --preset default -j "$jobs" &&
    cmake --preset debug && cmake --build --preset debug -j "$jobs" &&
    cmake --preset asan && cmake --build --preset asan -j "$jobs" &&
    cmake --preset tsan && cmake --build --preset tsan -j "$jobs"
}

# An end-to-end case drives real compositors, buses and web processes on a shared machine; one
# that fails gets a second try, and is named at the end either way (its tree's ctest.log keeps
# the first tries). Unit tests get one try.
end_to_end() {
  local preset=$1 log=$2
  shift 2
  bash -o pipefail -c 'ctest --preset "$1" -j "$2" --repeat until-pass:2 "${@:4}" | tee "$3"' \
    ctest "$preset" "$jobs" "$log" "$@"
}

if $linux; then
stage "Builds: optimised, debug (file by file), sanitizers" "" builds
stage "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer" build/asan \
  ctest --preset asan -j "$jobs"
stage "The program and its backends under AddressSanitizer and UBSan (cases labelled sanitized)" \
  build/asan end_to_end asan-desktop build/asan/ctest.log
stage "Unit tests of the threaded parts under ThreadSanitizer" build/tsan \
  ctest --preset tsan -j "$jobs" -L unit
stage "The program and the input thread on X under ThreadSanitizer (the cases labelled sanitized)" \
  build/tsan end_to_end tsan build/tsan/ctest.log -L sanitized
stage "Fuzz targets, built with the sanitizer unit tests (a few seconds each; scripts/fuzz.sh runs them longer)" "" \
  bash scripts/fuzz.sh --seconds "${TANDEMO_CI_FUZZ_SECONDS:-5}"
stage "Benchmarks (one short run each)" "" bash scripts/run-benchmarks.sh --quick
stage "Unit tests (optimised build)" build/default ctest --preset default -j "$jobs" -LE e2e
stage "End-to-end cases (optimised build)" build/default \
  end_to_end default build/default/ctest.log -L e2e
fi
if $windows; then
  stage "Windows build and its tests under wine" build/windows \
    bash scripts/test-windows.sh --no-install
fi
if $debian13; then
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ "$release" = trixie ]; then
    not_run+=("Debian 13 stage: this machine is Debian 13, and the stages above tested it")
  elif [ "$(id -u)" -ne 0 ]; then
    not_run+=("Debian 13 stage: its root needs chroot and mounts, which need root")
  else
    stage "Debian 13: build, unit tests and Wayland cases in a Debian 13 root" \
      build/debian13/build/default bash scripts/test-debian13.sh
    if [ -s build/debian13/build/not-passed.txt ]; then
      while IFS= read -r line; do not_run+=("Debian 13: $line"); done \
        < build/debian13/build/not-passed.txt
    fi
  fi
fi

logs=()
$linux && logs+=(build/default/ctest.log build/asan/ctest.log build/tsan/ctest.log)
$windows && logs+=(build/windows/ctest.log)
$debian13 && logs+=(build/debian13/build/ctest-wayland.log)
retried=$(cat "${logs[@]}" 2>/dev/null |
  grep -E 'Test +#[0-9]+: .*\*\*\*' | grep -v '\*\*\*Skipped' |
  sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u | paste -sd ' ' - || true)
# Each skipped end-to-end case printed why ("SKIP case: reason"); a skip is never a pass.
skipped=()
for tree in build/default build/asan build/tsan build/debian13/build/default; do
  [[ $tree != build/debian13/* ]] && ! $linux && continue
  [[ $tree = build/debian13/* ]] && ! $debian13 && continue
  log=$tree/Testing/Temporary/LastTest.log
  [ -f "$log" ] || continue
  while IFS= read -r line; do skipped+=("${tree#build/}: ${line#SKIP }"); done \
    < <(grep -E '^SKIP ' "$log" | sort -u)
done

echo "== Time of each stage"
printf '%s\n' "${times[@]}"
if [[ -n $retried ]]; then
  echo "   failed on a first try: $retried"
fi
if ((${#skipped[@]} > 0)); then
  printf '   skipped, not passed: %s\n' "${skipped[@]}"
fi
if ((${#not_run[@]} > 0)); then
  printf '   not run: %s\n' "${not_run[@]}"
fi
if ((${#failed[@]} > 0)); then
  step "Done, with failures"
  printf '   failed: %s\n' "${failed[@]}"
  exit 1
fi
step "Done"
