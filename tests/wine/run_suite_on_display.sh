#!/usr/bin/env bash
# run_suite_on_display.sh WINE_DIR NAME COMMAND [ARGUMENTS...]
# Runs COMMAND (a Linux command, e.g. `wine program.exe` or a script that drives Wine) on a
# virtual X display of its own, in a fresh Wine prefix copied from WINE_DIR/template, as
# run_suite.sh does for headless suites. Wine draws the window frames itself (no window
# manager runs), so an X window has the size of the whole Windows window. Exits with COMMAND's
# exit code; the prefix is kept for a look when it failed.
set -euo pipefail
source "$(dirname "$0")/wine_environment.sh"
make_suite_prefix "$1" "$2" run_suite_on_display.sh
shift 2

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
display=
read -r -t 30 -u "$ready" display || true
exec {ready}>&-
if [ -z "$display" ]; then
  echo "run_suite_on_display.sh: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null || true
  exit 1
fi
export DISPLAY=:$display

status=0
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  "$@" || status=$?
fi
end_suite_prefix "$status"
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit "$status"
