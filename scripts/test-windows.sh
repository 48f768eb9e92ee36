#!/usr/bin/env bash
# The Windows build: cross-builds the libraries from Debian's source packages once (cached under
# build/windows-deps), builds the windows preset with mingw-w64 and runs its tests under wine,
# each display test on an Xvfb of its own. Prints how long each step took.
#
# Usage: scripts/test-windows.sh [--no-install]
#   --no-install  the packages of scripts/install-deps.sh are already installed (scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

install=1
for arg in "$@"; do
  case $arg in
    --no-install) install=0 ;;
    *) echo "usage: $0 [--no-install]" >&2; exit 2 ;;
  esac
done
if [ "$install" = 1 ]; then
  bash scripts/install-deps.sh
fi

jobs=$(nproc)
started=$SECONDS
step() { echo "== Windows: $1 ($((SECONDS - started)) s)"; }

step "libraries (scripts/build-windows-deps.sh)"
bash scripts/build-windows-deps.sh
step "configure"
cmake --preset windows
step "build"
cmake --build --preset windows -j "$jobs"
step "tests under wine"
status=0
# Every test program runs under wine, and a program that wine fails to start while its server
# is busy with many others ends at once with no output (seen in a clean run: two unit tests
# "failed" in 0.02 s and passed alone): each test gets a second try, as the end-to-end cases of
# the Linux build do, and build/windows/ctest.log keeps what failed on a first try, which the
# test command's last lines name.
set -o pipefail
ctest --preset windows -j "$jobs" --repeat until-pass:2 | tee build/windows/ctest.log ||
  status=$?
step "done (libraries $(du -sh build/windows-deps | cut -f1), build $(du -sh build/windows | cut -f1))"
exit "$status"
