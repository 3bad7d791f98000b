#!/usr/bin/env bash
# run_suite.sh WINE_DIR NAME PROGRAM [ARGUMENTS...]
# Runs a Windows program under Wine in a fresh prefix of its own (a copy of WINE_DIR/template)
# and exits with the program's exit code. The prefix is removed when the program succeeded and
# kept for a look when it failed.
set -euo pipefail
wine_dir=$1
name=$2
shift 2
source "$(dirname "$0")/wine_environment.sh"
make_suite_prefix "$wine_dir" "$name" run_suite.sh
prefix=$WINEPREFIX
start_wine_prefix
status=0
wine "$@" || status=$?
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true
if [ "$status" -eq 0 ]; then
  rm -rf "$prefix"
fi
exit "$status"
