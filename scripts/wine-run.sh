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
# A wine server that outlives each program by half a minute: a test program then starts in a
# tenth of a second instead of three. It ends by itself once nothing has run for that long.
wineserver -p30 2> /dev/null || true
exec wine "$@"
