#!/usr/bin/env bash
# Installs what the helper needs, builds it, and runs it.
#
# Without TANDEMO_URL: starts the development service on http://127.0.0.1:3031 (the origin the
# helper trusts for local development) and the helper against its playground page; the service
# stops when the helper exits. With TANDEMO_URL set: runs only the helper against that service.
set -euo pipefail
cd "$(dirname "$0")/.."

# The helper opens its window on the session's display: Wayland (GTK's Wayland backend) or X11.
if [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ]; then
  echo "run-dev.sh: neither WAYLAND_DISPLAY nor DISPLAY is set, so the helper has no screen to" >&2
  echo "open its window on. Run this from a desktop session (Wayland or X11), or start a" >&2
  echo "virtual X display first, for example:" >&2
  echo "  Xvfb :99 -screen 0 1280x800x24 & DISPLAY=:99 bash scripts/run-dev.sh" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

helper=build/default/src/main/tandemo-helper
service=build/default/tools/dev_service/tandemo-dev-service

if [ -n "${TANDEMO_URL:-}" ]; then
  echo "Running the helper against $TANDEMO_URL"
  exec "$helper"
fi

service_pid=""
stop_service() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop_service EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$service" --host 127.0.0.1 --port 3031 &
service_pid=$!

# Wait until the service answers, so the helper's first page load does not fail.
for _ in $(seq 1 50); do
  if curl -fsS -o /dev/null http://127.0.0.1:3031/chat 2>/dev/null; then
    break
  fi
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run-dev.sh: the development service did not start (is port 3031 in use?)" >&2
    exit 1
  fi
  sleep 0.1
done

echo "Running the helper against the development service; close its window to stop both."
status=0
TANDEMO_URL=http://127.0.0.1:3031 "$helper" || status=$?
exit "$status"
