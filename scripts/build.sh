#!/usr/bin/env bash
# Configures (once) and builds everything, printing only what is not progress: the Linux build
# into build/, then the Windows program cross-built with mingw-w64 into build-windows/x86_64
# (the fast test vehicle, under Wine) and build-windows/i686 (the product, whose installer
# customers get; here it runs under Wine's 32-bit side in emulation, see tools/wine32).
# A new build tree uses Ninja when it is installed (it schedules the two cores better and adds
# less of its own than make); a tree keeps the generator it was made with.
# NESTORA_WINE32_SUITES=ON also builds the i686 build's own test programs, which run only under
# the label wine32-suites (./test.sh sets it when that label is asked for).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cpu_time.sh

generator=()
if command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi

# build_into DIR [CMAKE OPTIONS...]
build_into() {
  local dir=$1 start=$SECONDS cpu_start
  cpu_start=$(children_cpu_seconds)
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  local tool_options=()
  grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt" \
    || tool_options=(-- --no-print-directory)
  set +e
  cmake --build "$dir" -j "$(nproc)" "${tool_options[@]}" 2>&1 \
    | grep -vE '^\[ *[0-9]+%\] |^\[[0-9]+/[0-9]+\] |^Consolidate compiler generated dependencies|^ninja: no work to do'
  local status=${PIPESTATUS[0]}
  set -e
  # Said only for real work, so that a build with nothing to do stays quiet.
  ((SECONDS - start < 30)) \
    || echo "build.sh: $dir took $((SECONDS - start)) s ($(($(children_cpu_seconds) - cpu_start)) s of CPU)" >&2
  return "$status"
}

# set_cache_option DIR NAME VALUE: sets a boolean option of an existing tree when it differs,
# so that a tree whose options are unchanged is not configured again.
set_cache_option() {
  local dir=$1 name=$2 value=$3
  [ -f "$dir/CMakeCache.txt" ] || return 0
  grep -q "^$name:BOOL=$value\$" "$dir/CMakeCache.txt" \
    || cmake -S . -B "$dir" "-D$name=$value" >/dev/null
}

wine32_suites=${NESTORA_WINE32_SUITES:-OFF}
build_into build
build_into build-windows/x86_64 \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set_cache_option build-windows/i686 NESTORA_WINE32_SUITES "$wine32_suites"
build_into build-windows/i686 \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake \
  -DNESTORA_WINE32_SUITES="$wine32_suites"
