#!/usr/bin/env bash
# The Windows build: cross-builds the libraries from Debian's source packages once (cached under
# build/windows-deps), builds the windows preset with mingw-w64 and runs its tests under wine,
# each display test on an Xvfb of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# The first configure cross-builds the Windows libraries (scripts/build-windows-deps.sh).
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
