#!/usr/bin/env bash
# Short libFuzzer runs of every fuzz target; any crash, sanitizer report, leak, time-out or
# memory blow-up fails. Usage: scripts/fuzz-smoke.sh [BUILD_DIR]
# BUILD_DIR is a clang build configured with -DDBX_SANITIZE=ON -DDBX_FUZZ=ON (default build-asan).
# DBX_FUZZ_SECONDS sets the length of each run (default 60). Findings are kept in BUILD_DIR/fuzz-findings/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-asan"}
seconds=${DBX_FUZZ_SECONDS:-60}
targets=(fuzz_dbx_process fuzz_cdo_decode fuzz_store_names fuzz_render)

cmake --build "$dir" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/dbxfuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
findings="$dir/fuzz-findings"
mkdir -p "$findings" "$work/tmp"
export TMPDIR="$work/tmp"

# Extra seeds read at run time: the sample files (copied, they stay untouched) and the message fixtures.
mkdir -p "$work/samples"
testdata="$here/tests/fixtures/dbx"
for f in "$testdata/basic.dbx" "$testdata/deep-tree.dbx"; do
  if [ -f "$f" ]; then cp "$f" "$work/samples/"; fi
done

run() {
  local target=$1; shift
  mkdir -p "$work/$target"
  # libFuzzer writes new inputs into the first folder it is given: that must be the scratch one,
  # never a folder of the checkout. Extra seed folders come after the checked-in seeds.
  local flags=() seeds=()
  if [ -d "$here/tests/fuzz/corpus/$target" ]; then seeds=("$here/tests/fuzz/corpus/$target"); fi
  for arg in "$@"; do
    case $arg in
      -*) flags+=("$arg") ;;
      *) seeds+=("$arg") ;;
    esac
  done
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "${flags[@]}" "$work/$target" "${seeds[@]}" \
    >"$work/$target.log" 2>&1
}

# Inputs up to 200 KB hold sizeable images; one of them may take a few seconds under the sanitizers.
run fuzz_dbx_process -timeout=10 -max_len=200000 "$work/samples" & pids=($!)
run fuzz_cdo_decode -timeout=5 -max_len=65536 "$here/tests/fixtures/eml" & pids+=($!)
run fuzz_store_names -timeout=5 & pids+=($!)
run fuzz_render -timeout=5 -max_len=65536 "$here/tests/fixtures/render" & pids+=($!)

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$target.log" | tail -n 1 || true)
  execs=$(grep -E '^stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}' || true)
  echo "$target: $result, ${execs:-?} runs; ${stats:-no final stats}"
  if [ "$result" = FAILED ]; then
    grep -n -A 40 -E 'ERROR: |runtime error|SUMMARY: |==ERROR' "$work/$target.log" | head -n 80 || tail -n 40 "$work/$target.log"
    echo "finding saved under $findings/"
  fi
done
exit $status
