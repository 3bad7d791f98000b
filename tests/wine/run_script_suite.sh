#!/usr/bin/env bash
# run_script_suite.sh WINE_DIR NAME COMMAND [ARGUMENTS...]
# Runs COMMAND (a Linux command that drives Wine, e.g. a test script) headless and quiet in a
# fresh Wine prefix of its own (a copy of WINE_DIR/template, in WINEPREFIX), and exits with
# COMMAND's exit code. The prefix's server is not kept running, so COMMAND can wait for every
# Windows process of the prefix to end with `wineserver --wait`. The prefix is removed when
# COMMAND succeeded and kept for a look when it failed.
set -euo pipefail
source "$(dirname "$0")/wine_environment.sh"
make_suite_prefix "$1" "$2" run_script_suite.sh
shift 2
status=0
"$@" || status=$?
end_suite_prefix "$status"
exit "$status"
