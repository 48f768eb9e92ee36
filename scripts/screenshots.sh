#!/usr/bin/env bash
# Takes the pictures of the guide again (docs/images/*.png) from the program as it is built now:
# the main window with the development service's playground, the consent prompt, the strips and
# the banner, and the tray's menu, each on a private Xvfb desktop of its own (nothing appears on
# yours). Needs what scripts/install-deps.sh installs. A few seconds after the build.
#
#   bash scripts/screenshots.sh [OUTPUT_FOLDER]      (default: docs/images)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/images}

cmake --preset default >/dev/null
cmake --build --preset default --target tandemo-helper-test tandemo-dev-service

# The development service must listen on 127.0.0.1:3031, the origin the helper trusts; a network
# of its own keeps that port apart from anything else on the machine.
network=(tests/support/private_network.sh)
if ! "${network[@]}" true 2>/dev/null; then
  network=(tests/support/private_network.sh --map-root-user)
  if ! "${network[@]}" true 2>/dev/null; then
    echo "screenshots.sh: no private network namespace here; using the machine's port 3031" >&2
    network=()
  fi
fi
"${network[@]}" /usr/bin/python3 tools/screenshots/take_screenshots.py \
  build/default/src/main/tandemo-helper-test build/default/tools/dev_service/tandemo-dev-service "$out"
