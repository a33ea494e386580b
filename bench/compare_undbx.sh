#!/usr/bin/env bash
# Times dbxbench's list and save runs on one .dbx file side by side with `undbx --recover` on the
# same file, in one run, and marks what misses the targets set for a file of very large messages
# (dbxgen_large): a listing in at most half and a save in at most the time of undbx, and peak
# memory within 64 MiB plus 1.5x (list) or 2x (save) the largest message. Without undbx installed
# the comparison is skipped and only dbxbench runs. Fails only when the two builds differ.
#
#   bench/compare_undbx.sh FILE.dbx [DBXBENCH] [WORK_DIR]
#
# DBXBENCH defaults to build/bench/dbxbench. WORK_DIR (default: a new folder next to the file)
# receives the rows (list.rows) and the saved messages (save/); it is removed at the end unless
# KEEP=1. With BASE_DBXBENCH set to another build's dbxbench, that one runs too and its rows and
# saved files must be identical to these.
set -euo pipefail

file=${1:?usage: compare_undbx.sh FILE.dbx [DBXBENCH] [WORK_DIR]}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${2:-"$here/build/bench/dbxbench"}
work=${3:-"$(mktemp -d "$(dirname "$file")/compare.XXXXXX")"}
mkdir -p "$work"
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -n1; }

# One dbxbench build: "seconds peak_kib" of its list and save runs, rows and saved files in $2.
run_bench() {
    local exe=$1 dir=$2
    mkdir -p "$dir"
    "$exe" "$file" --mode list --rows "$dir/list.rows" >"$dir/list.log"
    "$exe" "$file" --mode save --out "$dir/save" >"$dir/save.log"
    list_s=$(field seconds <<<"$(grep '^phase=list' "$dir/list.log")")
    list_kib=$(field peak_kib <<<"$(grep '^rss run=list' "$dir/list.log")")
    save_s=$(field seconds <<<"$(grep '^phase=save' "$dir/save.log")")
    save_kib=$(field peak_kib <<<"$(grep '^rss run=save' "$dir/save.log")")
    rows=$(wc -l <"$dir/list.rows")
    saved=$(find "$dir/save" -type f | wc -l)
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

# The file once through the page cache, so that no run pays for the first read.
cat "$file" >/dev/null

run_bench "$bench" "$work/new"
largest=$(find "$work/new/save" -type f -printf '%s\n' | sort -n | tail -n1)
largest=${largest:-0}
list_budget=$(awk -v l="$largest" 'BEGIN { printf "%.0f", 65536 + 1.5 * l / 1024 }')
save_budget=$(awk -v l="$largest" 'BEGIN { printf "%.0f", 65536 + 2 * l / 1024 }')

echo "file=$file size=$(stat -c %s "$file") largest_message=$largest rows=$rows saved=$saved"
printf '%-10s %10s %10s %12s\n' run seconds peak_mib budget_mib
printf '%-10s %10s %10s %12s\n' list "$list_s" "$(mib "$list_kib")" "$(mib "$list_budget")"
printf '%-10s %10s %10s %12s\n' save "$save_s" "$(mib "$save_kib")" "$(mib "$save_budget")"
status=0
(( list_kib <= list_budget )) || echo "over budget: list peak"
(( save_kib <= save_budget )) || echo "over budget: save peak"

if [[ -n ${BASE_DBXBENCH:-} ]]; then
    new_list_s=$list_s new_save_s=$save_s
    run_bench "$BASE_DBXBENCH" "$work/base"
    base_list_s=$list_s base_save_s=$save_s
    printf '%-10s %10s %10s\n' base-list "$list_s" "$(mib "$list_kib")"
    printf '%-10s %10s %10s\n' base-save "$save_s" "$(mib "$save_kib")"
    if cmp -s "$work/base/list.rows" "$work/new/list.rows" && diff -r -q "$work/base/save" "$work/new/save" >/dev/null; then
        echo "identical: rows and saved files"
    else
        echo "DIFFERENT from the base build"
        status=1
    fi
    list_s=$new_list_s save_s=$new_save_s
fi

if command -v undbx >/dev/null; then
    mkdir -p "$work/undbx"
    /usr/bin/time -f '%e %M' -o "$work/undbx.time" undbx --recover --verbosity 0 "$file" "$work/undbx" >/dev/null 2>&1 || true
    read -r undbx_s undbx_kib < <(tail -n1 "$work/undbx.time")
    printf '%-10s %10s %10s\n' undbx "$undbx_s" "$(mib "$undbx_kib")"
    echo "ratio list/undbx=$(ratio "$list_s" "$undbx_s") (target <= 0.5)  save/undbx=$(ratio "$save_s" "$undbx_s") (target <= 1.0)"
    if [[ -n ${base_list_s:-} ]]; then
        echo "base ratio list/undbx=$(ratio "$base_list_s" "$undbx_s")  save/undbx=$(ratio "$base_save_s" "$undbx_s")"
    fi
    awk -v l="$list_s" -v s="$save_s" -v u="$undbx_s" 'BEGIN { exit !(l <= 0.5 * u && s <= u) }' \
        || echo "slower than the targets"
else
    echo "undbx not installed: no comparison"
fi
exit $status
