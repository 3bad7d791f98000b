#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build's (unit, integration,
# page, e2e, and the end-to-end runs of the Windows program under Wine), then the Windows
# build's own test programs under Wine. Arguments go to both ctest runs (e.g. -L unit); without
# any, everything runs but the long fuzzing (./test.sh -L fuzz-long runs that).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
selection=("$@")
((${#selection[@]})) || selection=(-LE fuzz-long)
status=0
(cd build && ctest --output-on-failure --timeout 600 -j "$(nproc)" "${selection[@]}") || status=$?
(cd build-windows/x86_64 && ctest --output-on-failure --timeout 600 -j "$(nproc)" "${selection[@]}") || status=$?
exit "$status"
