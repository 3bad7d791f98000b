#!/usr/bin/env bash
# Builds a libFuzzer target with AddressSanitizer and UndefinedBehaviorSanitizer and runs it.
#
#   run_fuzz.sh BUDGET [TARGET_SOURCE SEED_DIR [EXTRA_CLANG_ARGS...]]
#
# BUDGET is SECONDS of fuzzing from a random seed, or runs=N: N inputs from a fixed seed, so
# the same inputs run every time (what the gating suite does).
# Without a target it fuzzes the XML reader (xml/fuzz/xml_fuzz.cpp with the seeds beside it).
# EXTRA_CLANG_ARGS are more sources, include paths or libraries the target needs; the XML
# reader's sources are always compiled in, and the repository root is on the include path.
# A dictionary named like the target (xml_fuzz.dict or xml.dict beside it) is used when present.
# Everything is built and written under $FUZZ_OUT_DIR (default: $TMPDIR/nestora-fuzz/<target>); the
# seeds are copied into a working corpus there, so the repository is never written to.
# It first runs the target once on each of a few generated documents that are large where the
# fuzzer is slow to grow them (the deepest nesting, with and without end tags that match no open
# element; tens of thousands of sections), then replays the seeds and fuzzes from them with
# inputs up to 1 MiB.
# Exits non-zero when the target crashes, leaks, trips a sanitizer or spends longer than
# FUZZ_INPUT_TIMEOUT seconds (default 10) on one input: a cost that grows faster than the input
# shows up as such a time-out. Without clang++ it fails when CI=true and skips (exit 77) otherwise.
set -euo pipefail

if [[ $# -lt 1 ]]; then
    sed -n '4,20p' "$0" >&2
    exit 2
fi
budget=$1
case $budget in
    runs=[0-9]*) budget_args=(-seed=1 -runs="${budget#runs=}") ;;
    [0-9]*) budget_args=(-max_total_time="$budget") ;;
    *) echo "run_fuzz.sh: BUDGET is SECONDS or runs=N, not '$budget'" >&2; exit 2 ;;
esac
repo=$(cd "$(dirname "$0")/../.." && pwd)
target=${2:-$repo/xml/fuzz/xml_fuzz.cpp}
seeds=${3:-$repo/xml/fuzz/seeds}
shift $(( $# < 3 ? $# : 3 ))
name=$(basename "$target" .cpp)
out=${FUZZ_OUT_DIR:-${TMPDIR:-/tmp}/nestora-fuzz/$name}
clangxx=${CLANGXX:-clang++}
# Inputs up to 1 MiB: the deepest nesting the reader accepts (65,535 levels) takes 458 KB of
# tags and leaves room for as much again beside it.
max_len=1048576
input_timeout=${FUZZ_INPUT_TIMEOUT:-10}

if ! command -v "$clangxx" >/dev/null; then
    echo "clang++ ($clangxx) is missing: it builds the fuzz targets (scripts/install-deps.sh installs clang)"
    [[ ${CI:-} == true ]] && exit 1
    exit 77
fi

# Repeats TEXT COUNT times.
repeat() {
    printf '%*s' "$2" '' | sed "s| |$1|g"
}

# Documents whose cost once grew faster than their size. Each starts with a line feed, which the
# configuration loader's target reads as its Windows-version byte and the reader skips as
# white space before the root.
write_large_documents() {
    local dir=$1 levels=65535
    { printf '\n<checkitems>'; repeat '<e>' $levels; repeat '</e>' $levels
      printf '</checkitems>'; } >"$dir/deep_nesting.xml"
    { printf '\n<checkitems>'; repeat '<e>' $levels; repeat '</x></config>' 12000
      repeat '</e>' $levels; printf '</checkitems>'; } >"$dir/deep_stray_end_tags.xml"
    { printf '\n<checkitems>'; seq -f '<config type="t%g"/>' 40000 | tr -d '\n'
      printf '</checkitems>'; } >"$dir/many_sections.xml"
}

# A fixed budget starts from the seeds alone, so that every run sees the same inputs; a timed
# one goes on from the corpus the earlier runs grew.
[[ $budget == runs=* ]] && rm -rf "$out/corpus"
mkdir -p "$out/corpus" "$out/artifacts" "$out/large"
cp -n "$seeds"/* "$out/corpus/" 2>/dev/null || true
write_large_documents "$out/large"

xml_sources=()
for source in "$repo"/xml/*.cpp; do
    [[ $source == *_test.cpp ]] || xml_sources+=("$source")
done

echo "building $name into $out"
"$clangxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$repo" "$target" "${xml_sources[@]}" "$@" -o "$out/$name"

dict_args=()
for dict in "$(dirname "$target")/$name.dict" "$(dirname "$target")/${name%_fuzz}.dict"; do
    if [[ -f $dict ]]; then
        dict_args=(-dict="$dict")
        break
    fi
done

fuzz_options=(-timeout="$input_timeout" -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/")

echo "running $name once on each large document, $input_timeout s allowed for each"
"$out/$name" "${fuzz_options[@]}" "$out"/large/* 2>"$out/large.log" || {
    tail -n 30 "$out/large.log"
    exit 1
}
grep -E "^Executed" "$out/large.log" | sed "s|$out/large/||"

# -len_control=0 lets inputs grow towards -max_len from the start instead of slowly.
echo "running $name on the seeds, then for $budget, inputs up to $max_len bytes, $input_timeout s per input"
"$out/$name" "${dict_args[@]}" "${fuzz_options[@]}" "${budget_args[@]}" \
    -max_len="$max_len" -len_control=0 -print_final_stats=1 "$out/corpus" 2>"$out/fuzz.log" || {
    tail -n 60 "$out/fuzz.log"
    exit 1
}
grep -E "^Done|stat::number_of_executed_units|stat::slowest_unit_time_sec|stat::peak_rss_mb|cov:" \
    "$out/fuzz.log" | tail -n 5
