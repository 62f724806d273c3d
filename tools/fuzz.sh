#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build at once, each for SECONDS: first over its seeds and
# regression inputs in tests/fuzz/corpus/<target>/, then on new inputs. New inputs that reach new
# code are kept in BUILD_DIR/fuzz-corpus/<target>/, a crashing input in BUILD_DIR/fuzz-crashes/.
# Usage: tools/fuzz.sh BUILD_DIR SECONDS [TARGET...]   (TARGET without the fuzz_ prefix)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
seconds=$2
shift 2
targets=("$@")
if ((${#targets[@]} == 0)); then
  for binary in "$build"/tests/fuzz/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi
# Targets whose input is JSON text also start from the JSONTestSuite's cases, where it lies.
json_suite=../shared/testdata/JSONTestSuite/test_parsing
json_targets=" command_args bridge_message "

: "${ASAN_SYMBOLIZER_PATH:=$(command -v llvm-symbolizer llvm-symbolizer-14 | head -n1 || true)}"
export ASAN_SYMBOLIZER_PATH
mkdir -p "$build/fuzz-crashes" "$build/fuzz-logs"
pids=()
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$target
  [ -d "$seeds" ] || { echo "fuzz: no seed corpus $seeds" >&2; exit 1; }
  corpora=("$build/fuzz-corpus/$target" "$seeds")
  if [[ $json_targets == *" $target "* && -d $json_suite ]]; then corpora+=("$json_suite"); fi
  mkdir -p "$build/fuzz-corpus/$target"
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$target-" \
    "${corpora[@]}" >"$build/fuzz-logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-logs/$target.log" | grep -o '[0-9]*$')
    echo "fuzz_$target: no fault in ${runs:-?} runs"
  else
    failed=1
    echo "fuzz_$target FAILED; the end of its log ($build/fuzz-logs/$target.log):" >&2
    tail -n 60 "$build/fuzz-logs/$target.log" >&2
  fi
done
if ((failed)); then
  echo "A crashing input is in $build/fuzz-crashes/: fix the fault, then add the input to" \
    "tests/fuzz/corpus/<target>/ as a regression case." >&2
fi
exit "$failed"
