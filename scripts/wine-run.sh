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
# A wine server that outlives each program: a test program then starts in a tenth of a second
# instead of three. It ends by itself once nothing has run for a minute.
if [ -n "${DISPLAY:-}" ]; then
  # The Win32 end-to-end cases, which read their programs' output line by line: the first program
  # itself must bring the desktop up, at the X screen's size (one started before it without
  # windows leaves a 1024x768 desktop). The server still gets none of our output.
  wineserver -p60 < /dev/null > /dev/null 2>&1 || true
else
  # Without a display (the unit tests, the listing of their cases) whoever reads the output to
  # its end must not wait for the server, nor for the services wine starts beside the first
  # program it runs: the server gets no output (nor the lock), and a first program with no output
  # starts the services while the others wait.
  (
    flock 9
    if wineserver -p60 < /dev/null > /dev/null 2>&1 9>&-; then
      wine rundll32.exe < /dev/null > /dev/null 2>&1 9>&- || true
    fi
  ) 9> "$prefix.server.lock"
fi
exec wine "$@"
