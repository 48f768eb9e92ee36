#!/usr/bin/env bash
# Runs a Windows program under wine in a private prefix, made on first use and reused:
#   wine-run.sh PREFIX_FOLDER PROGRAM.exe [ARGS...]
# The prefix is made without a display (no prompt); wine's own messages are silenced, so the
# program's output and exit status are what the caller sees.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      env -u DISPLAY wineboot -i > /dev/null 2>&1
      env -u DISPLAY wineserver -w
      touch "$prefix/.ready"
    fi
  ) 9> "$prefix.lock"
fi
# A wine server that outlives each program by a minute: a test program then starts in a tenth of
# a second instead of three. It ends by itself once nothing has run for that long. The server,
# and the services wine starts beside the first program it runs, must not inherit our output:
# whoever reads it (ctest, a test's discovery) would wait for them to end, a minute later. So the
# one that starts the server runs a first program with no output (nor the lock), and the others
# wait for it.
(
  flock 9
  if wineserver -p60 < /dev/null > /dev/null 2>&1 9>&-; then
    wine cmd.exe /c exit 0 < /dev/null > /dev/null 2>&1 9>&- || true
  fi
) 9> "$prefix.server.lock"
exec wine "$@"
