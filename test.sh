#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build's (unit, integration,
# page, e2e, and the end-to-end runs of the Windows program under Wine), then the Windows
# build's own test programs under Wine. Arguments go to both ctest runs (e.g. -L unit); without
# any, everything runs but the long fuzzing (./test.sh -L fuzz-long runs that).
set -euo pipefail
cd "$(dirname "$0")"

# phase NAME COMMAND...: runs the command and says how long it took, so that a slow phase shows.
phase() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "test.sh: $name took $((SECONDS - start)) s" >&2
  return "$status"
}

phase "installing" scripts/install-deps.sh
phase "building" scripts/build.sh
selection=("$@")
((${#selection[@]})) || selection=(-LE fuzz-long)
run_tests() {
  (cd "$1" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "${selection[@]}")
}
status=0
phase "the Linux build's tests" run_tests build || status=$?
phase "the Windows build's tests" run_tests build-windows/x86_64 || status=$?
exit "$status"
