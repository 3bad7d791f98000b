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
prefix=$wine_dir/suites/$name
if [ ! -d "$wine_dir/template" ]; then
  echo "run_suite.sh: no template prefix in $wine_dir (made by the wine_template_prefix test)" >&2
  exit 1
fi
rm -rf "$prefix"
mkdir -p "$wine_dir/suites"
cp -a "$wine_dir/template" "$prefix"
export WINEPREFIX=$prefix
start_wine_prefix
status=0
wine "$@" || status=$?
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true
if [ "$status" -eq 0 ]; then
  rm -rf "$prefix"
fi
exit "$status"
