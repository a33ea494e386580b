#!/usr/bin/env bash
# Lists and saves one file of every shape that the engine's reading must stay fast on, with the
# build of another revision beside this working tree's, in one run, and `undbx --recover` on the
# same files where it is installed. Rows and saved files of the two builds must be identical.
#
#   bench/shapes.sh [--base REV] [--work DIR] [--shapes "NAME ..."] [--rounds N]
#
# REV (default HEAD) is built in a worktree under DIR with only what the benchmark needs; with
# BASE_DBXBENCH set to a dbxbench program, that one is the base instead. DIR (default
# /var/tmp/dbx-shapes) keeps the generated files between runs; saved messages are removed as soon
# as they are compared. Prints one table: seconds of each run, the ratios of this build to undbx,
# the peak memory of each run and the bound 64 MiB + 16 B a scan candidate + 512 B a row + 1.5x the
# largest message, and the longest time without a pump of each run in ms. With N rounds (default 3) the builds take turns N times and each figure is the
# median: a shared machine varies by a tenth from one run to the next. Fails when the builds
# differ in what they list or save.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base_rev=HEAD
work=/var/tmp/dbx-shapes
# name:generator arguments. Large messages alternate with small ones; "shuffled" ones have every
# large chain's blocks in a random order over its stretch; "shared" is an index that names one
# long message 300 times; "anywhere" ones have every block of every message at a random place in
# the whole file (with no index, or with one), "interleaved" ones their chains side by side, a block
# of each in turn, and "medium" many messages of 0.5-2 MB with their blocks anywhere. "dense8" and
# "dense4" hold 20 one-block messages before a region of damaged records where every 8 (4) bytes
# hold their own offset, each a block header to the scan (in dense8 naming the last header of a
# random 4 KiB page): millions of headers, a thousand to a page.
all_shapes=(
    "many:dbxgen --messages 210000 --sizes realistic"
    "ordered100:dbxgen_large --large 4 --small 4 --megabytes 100"
    "shuffled100:dbxgen_large --large 4 --small 4 --megabytes 100 --scattered 4"
    "ordered300:dbxgen_large --large 2 --small 2 --megabytes 300"
    "shuffled300:dbxgen_large --large 2 --small 2 --megabytes 300 --scattered 2"
    "shared:dbxgen_large --large 1 --small 1 --megabytes 10 --shared 300"
    "anywhere30:dbxgen_large --large 60 --small 3000 --megabytes 30 --tiny 1 --layout anywhere --unindexed 1"
    "anywhere30i:dbxgen_large --large 60 --small 3000 --megabytes 30 --tiny 1 --layout anywhere"
    "anywhere6:dbxgen_large --large 150 --small 1000 --megabytes 6 --tiny 1 --layout anywhere --unindexed 1"
    "interleaved:dbxgen_large --large 40 --small 2000 --megabytes 5 --layout interleaved"
    "medium:dbxgen_large --large 600 --small 600 --kilobytes 512-2048 --layout anywhere"
    "dense8:dbxgen_large --large 0 --small 20 --tiny 1 --unindexed 1 --dense 8 --dense-megabytes 128"
    "dense4:dbxgen_large --large 0 --small 20 --tiny 1 --unindexed 1 --dense 4 --dense-megabytes 64"
)
wanted=""
rounds=3
while (( $# )); do
    case $1 in
        --base) base_rev=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --shapes) wanted=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        *) echo "usage: bench/shapes.sh [--base REV] [--work DIR] [--shapes \"NAME ...\"] [--rounds N]" >&2; exit 2 ;;
    esac
done
mkdir -p "$work"

# This tree's build, and the base revision's, of just the benchmark and the generators.
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --parallel "$(nproc)" --target dbxbench dbxgen dbxgen_large >/dev/null
new="$here/build/bench/dbxbench"
base=${BASE_DBXBENCH:-}
if [[ -z $base ]]; then
    src="$work/base-src"
    commit=$(git -C "$here" rev-parse "$base_rev")
    if [[ ! -d $src ]]; then
        git -C "$here" worktree add --detach "$src" "$commit" >/dev/null
    else
        git -C "$src" checkout -q --detach "$commit"
    fi
    cmake -S "$src" -B "$src/build" -G Ninja -DDBX_BUILD_APP=OFF >/dev/null
    cmake --build "$src/build" --parallel "$(nproc)" --target dbxbench >/dev/null
    base="$src/build/bench/dbxbench"
fi

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -n1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run of a build: its seconds, peak memory and longest time without a pump into run_s,
# run_kib and run_gap, its output in $dir.
bench_run() {
    local exe=$1 mode=$2 file=$3 dir=$4
    mkdir -p "$dir"
    # The saved files of the run before go to disk first: the next run must not pay for them.
    sync
    if [[ $mode == list ]]; then
        "$exe" "$file" --mode list --rows "$dir/list.rows" >"$dir/list.log"
    else
        rm -rf "$dir/save"
        "$exe" "$file" --mode save --out "$dir/save" >"$dir/save.log"
    fi
    run_s=$(grep "^phase=$mode" "$dir/$mode.log" | field seconds)
    run_kib=$(grep "^rss run=$mode" "$dir/$mode.log" | field peak_kib)
    run_gap=$(grep "^pump run=$mode" "$dir/$mode.log" | field max_gap_ms)
}

printf '%-12s %7s %7s | %7s %7s %6s | %7s %7s %6s | %7s %6s %6s | %6s %6s %6s %6s %6s | %6s %6s %6s %6s | %s\n' \
    shape size_gb rows list_b list_n n/b save_b save_n n/b undbx l/u s/u \
    mib_lb mib_ln mib_sb mib_sn bound gap_lb gap_ln gap_sb gap_sn same
status=0
for entry in "${all_shapes[@]}"; do
    name=${entry%%:*}
    generator=${entry#*:}
    if [[ -n $wanted && " $wanted " != *" $name "* ]]; then
        continue
    fi
    file="$work/$name.dbx"
    if [[ ! -s $file || ! -s $file.args || $(cat "$file.args") != "$generator" ]]; then
        read -r tool args <<<"$generator"
        dir=bench
        [[ $tool == dbxgen ]] && dir=tests
        # shellcheck disable=SC2086
        "$here/build/$dir/$tool" "$file" $args >/dev/null
        echo "$generator" >"$file.args"
    fi
    cat "$file" >/dev/null # once through the page cache, so that no run pays for the first read
    out="$work/$name.out"
    rm -rf "$out"
    lb=() ln=() sb=() sn=() klb=() kln=() ksb=() ksn=() glb=() gln=() gsb=() gsn=()
    for ((round = 0; round < rounds; ++round)); do
        bench_run "$base" list "$file" "$out/base"; lb+=("$run_s") klb+=("$run_kib") glb+=("$run_gap")
        bench_run "$new" list "$file" "$out/new"; ln+=("$run_s") kln+=("$run_kib") gln+=("$run_gap")
        bench_run "$base" save "$file" "$out/base"; sb+=("$run_s") ksb+=("$run_kib") gsb+=("$run_gap")
        bench_run "$new" save "$file" "$out/new"; sn+=("$run_s") ksn+=("$run_kib") gsn+=("$run_gap")
    done
    list_b=$(median "${lb[@]}") list_n=$(median "${ln[@]}") save_b=$(median "${sb[@]}") save_n=$(median "${sn[@]}")
    list_kb=$(median "${klb[@]}") list_kn=$(median "${kln[@]}") save_kb=$(median "${ksb[@]}") save_kn=$(median "${ksn[@]}")
    gap_lb=$(median "${glb[@]}") gap_ln=$(median "${gln[@]}") gap_sb=$(median "${gsb[@]}") gap_sn=$(median "${gsn[@]}")
    same=yes
    if ! cmp -s "$out/base/list.rows" "$out/new/list.rows" || ! diff -r -q "$out/base/save" "$out/new/save" >/dev/null; then
        same=NO
        status=1
    fi
    rows=$(wc -l <"$out/new/list.rows")
    candidates=$(grep '^info run=list' "$out/new/list.log" | field candidates)
    largest=$(find "$out/new/save" -type f -printf '%s\n' | sort -n | tail -n1)
    bound=$(awk -v c="$candidates" -v r="$rows" -v l="${largest:-0}" \
        'BEGIN { printf "%.0f", (64 * 1048576 + 16 * c + 512 * r + 1.5 * l) / 1048576 }')
    rm -rf "$out/base/save" "$out/new/save"
    undbx_s=-
    if command -v undbx >/dev/null; then
        mkdir -p "$out/undbx"
        /usr/bin/time -f '%e' -o "$out/undbx.time" undbx --recover --verbosity 0 "$file" "$out/undbx" >/dev/null 2>&1 || true
        undbx_s=$(tail -n1 "$out/undbx.time")
        rm -rf "$out/undbx"
    fi
    size_gb=$(awk -v s="$(stat -c %s "$file")" 'BEGIN { printf "%.2f", s / 1e9 }')
    printf '%-12s %7s %7s | %7s %7s %6s | %7s %7s %6s | %7s %6s %6s | %6s %6s %6s %6s %6s | %6s %6s %6s %6s | %s\n' \
        "$name" "$size_gb" "$rows" "$list_b" "$list_n" "$(ratio "$list_n" "$list_b")" \
        "$save_b" "$save_n" "$(ratio "$save_n" "$save_b")" "$undbx_s" "$(ratio "$list_n" "$undbx_s")" \
        "$(ratio "$save_n" "$undbx_s")" "$(mib "$list_kb")" "$(mib "$list_kn")" "$(mib "$save_kb")" \
        "$(mib "$save_kn")" "$bound" "$gap_lb" "$gap_ln" "$gap_sb" "$gap_sn" "$same"
done
echo "medians of $rounds rounds; list_b/list_n, save_b/save_n: seconds of the base build and of this one; n/b: this over base;"
echo "l/u, s/u: this build over undbx --recover; mib_*: peak memory of each run; bound: its limit in MiB;"
echo "gap_*: longest time without a pump of each run, in ms"
exit $status
