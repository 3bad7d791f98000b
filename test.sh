#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build's (unit, integration,
# page, e2e, and the end-to-end runs of the Windows program under Wine), then the Windows
# build's own test programs under Wine. Arguments go to both ctest runs (e.g. -L unit).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
status=0
(cd build && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@") || status=$?
(cd build-windows/x86_64 && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@") || status=$?
exit "$status"
