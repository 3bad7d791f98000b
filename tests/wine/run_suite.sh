#!/usr/bin/env bash
# run_suite.sh WINE_DIR NAME PROGRAM [ARGUMENTS...]
# Runs a Windows program under Wine in a fresh prefix of its own (a copy of WINE_DIR/template)
# and exits with the program's exit code. The prefix is removed when the program succeeded and
# kept for a look when it failed.
set -euo pipefail
source "$(dirname "$0")/wine_environment.sh"
make_suite_prefix "$1" "$2" run_suite.sh
shift 2
start_wine_prefix
status=0
wine "$@" || status=$?
end_suite_prefix "$status"
exit "$status"
