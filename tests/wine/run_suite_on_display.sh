#!/usr/bin/env bash
# run_suite_on_display.sh WINE_DIR NAME COMMAND [ARGUMENTS...]
# Runs COMMAND (a Linux command, e.g. `wine program.exe` or a script that drives Wine) on a
# virtual X display of its own (with_virtual_display.sh), in a fresh Wine prefix copied from
# WINE_DIR/template, as run_suite.sh does for headless suites. Wine draws the window frames
# itself (no window manager runs), so an X window has the size of the whole Windows window.
# Exits with COMMAND's exit code; the prefix is kept for a look when it failed.
set -euo pipefail
here=$(dirname "$0")
if [ "${1:-}" != --on-display ]; then
  exec "$here/with_virtual_display.sh" "$0" --on-display "$@"
fi
shift
source "$here/wine_environment.sh"
export DISPLAY=$NESTORA_VIRTUAL_DISPLAY
make_suite_prefix "$1" "$2" run_suite_on_display.sh
shift 2

status=0
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  "$@" || status=$?
fi
end_suite_prefix "$status"
exit "$status"
