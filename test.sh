#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build's (unit, integration,
# page, e2e, and the end-to-end runs of both Windows programs under Wine), then each Windows
# build's own tests under Wine: the x86_64 build's test programs and installer, the i686
# build's installer under Wine's 32-bit side. Arguments go to the three ctest runs (e.g.
# -L unit); without any, everything runs but the long fuzzing (./test.sh -L fuzz-long runs
# that) and the i686 build's own test programs, which take minutes under emulation
# (./test.sh -L wine32-suites builds and runs those).
set -euo pipefail
cd "$(dirname "$0")"

source scripts/cpu_time.sh

# phase NAME COMMAND...: runs the command and says how long it took, in wall and processor
# time, so that a slow phase shows.
phase() {
  local name=$1 start=$SECONDS cpu_start status=0
  cpu_start=$(children_cpu_seconds)
  shift
  "$@" || status=$?
  echo "test.sh: $name took $((SECONDS - start)) s ($(($(children_cpu_seconds) - cpu_start)) s of CPU)" >&2
  return "$status"
}

# The i686 build's own test programs are built only when their label is asked for.
previous=
for argument in "$@"; do
  if [[ $previous == -L || $previous == --label-regex ]] && [[ $argument == *wine32-suites* ]]; then
    export NESTORA_WINE32_SUITES=ON
  fi
  previous=$argument
done

phase "installing" scripts/install-deps.sh
phase "building" scripts/build.sh
selection=("$@")
((${#selection[@]})) || selection=(-LE 'fuzz-long|wine32-suites')
# run_tests DIR JOBS
run_tests() {
  (cd "$1" && ctest --output-on-failure --timeout 600 -j "$2" "${selection[@]}")
}
# The Linux build's tests wait on their servers, processes and browser more than they compute:
# one more than the cores keeps the cores busy. Each Windows build's test is a Wine prefix that
# computes all the time.
cores=$(nproc)
status=0
phase "the Linux build's tests" run_tests build $((cores + 1)) || status=$?
phase "the x86_64 Windows build's tests" run_tests build-windows/x86_64 "$cores" || status=$?
phase "the i686 Windows build's tests" run_tests build-windows/i686 "$cores" || status=$?
exit "$status"
