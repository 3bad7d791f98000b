#!/usr/bin/env bash
# Configures (once) and builds everything, printing only what is not progress: the Linux build
# into build/, then the Windows program cross-built with mingw-w64 into build-windows/x86_64
# (the fast test vehicle, under Wine) and build-windows/i686 (the product, whose installer
# customers get; here it runs under Wine's 32-bit side in emulation, see tools/wine32).
# A new build tree uses Ninja when it is installed (it schedules the two cores better and adds
# less of its own than make); a tree keeps the generator it was made with.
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

build_into build
for arch in x86_64 i686; do
  build_into "build-windows/$arch" \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-w64-mingw32.cmake"
done
