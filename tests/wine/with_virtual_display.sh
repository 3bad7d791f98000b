#!/usr/bin/env bash
# with_virtual_display.sh COMMAND [ARGUMENTS...]
# Runs COMMAND with DISPLAY (and NESTORA_VIRTUAL_DISPLAY, which survives the Wine scripts'
# settings that unset DISPLAY) naming a virtual X display of its own, which ends with it.
# Exits with COMMAND's exit code.
set -euo pipefail
exec {ready}<> <(:)
Xvfb -displayfd "$ready" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
display=
read -r -t 30 -u "$ready" display || true
exec {ready}>&-
if [ -z "$display" ]; then
  echo "with_virtual_display.sh: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null || true
  exit 1
fi
export DISPLAY=:$display NESTORA_VIRTUAL_DISPLAY=:$display
status=0
"$@" || status=$?
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit "$status"
