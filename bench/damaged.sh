#!/usr/bin/env bash
# Lists and saves damaged files with another build beside this one: rows and saved files must be
# identical, so that a change to how chains are followed recovers exactly what it did before.
#
#   bench/damaged.sh BASE_DBXBENCH [--work DIR]
#
# BASE_DBXBENCH is the other build's dbxbench (bench/shapes.sh leaves one in
# /var/tmp/dbx-shapes/base-src/build/bench). The files: the test samples and two generated folders
# whose blocks lie anywhere (one with an index, one without), each cut in a block, with next
# pointers aimed at random headers (loops), into other blocks' data (overlaps) or at themselves,
# and with headers broken (own offset, used bytes, block size). Fails when the builds differ.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base=$(readlink -f "$1")
shift
work=/var/tmp/dbx-damaged
[[ ${1:-} == --work ]] && work=$2
mkdir -p "$work"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --parallel "$(nproc)" --target dbxbench dbxgen_large >/dev/null
new="$here/build/bench/dbxbench"

cp "$here"/tests/fixtures/dbx/*.dbx "$work/"
"$here/build/bench/dbxgen_large" "$work/anywhere.dbx" --large 10 --small 300 --megabytes 3 --tiny 1 --layout anywhere >/dev/null
"$here/build/bench/dbxgen_large" "$work/anywhere-lost.dbx" --large 10 --small 300 --megabytes 3 --tiny 1 --layout anywhere \
    --unindexed 1 --seed 3 >/dev/null
python3 - "$work" <<'EOF'
import os, random, struct, sys
work = sys.argv[1]
random.seed(7)
for name in ['basic', 'deep-tree', 'varied', 'anywhere', 'anywhere-lost']:
    data = bytearray(open(os.path.join(work, name + '.dbx'), 'rb').read())
    heads = [o for o in range(0, len(data) - 16, 4) if struct.unpack_from('<I', data, o)[0] == o]
    picks = lambda n: random.sample(heads, min(n, len(heads)))
    variants = {'cut': data[:len(data) * 2 // 3 + 100]}
    d = bytearray(data)
    for o in picks(300):
        struct.pack_into('<I', d, o + 12, random.choice(heads))
    variants['loops'] = d
    d = bytearray(data)
    for o in picks(300):
        t = random.choice(heads) + 16 + random.randrange(0, 400) // 4 * 4
        if t + 16 < len(d):
            struct.pack_into('<IIII', d, t, t, 512, 512, random.choice(heads + [0]))
            struct.pack_into('<I', d, o + 12, t)
    variants['overlaps'] = d
    d = bytearray(data)
    for o in picks(300):
        struct.pack_into('<I', d, o + 12, o)
    variants['selfnext'] = d
    d = bytearray(data)
    for o in picks(300):
        field, value = random.choice([(0, 0xDEADBEEF), (8, 0), (8, 700), (8, 0xFFFFFFFF), (4, 0x100)])
        struct.pack_into('<I', d, o + field, value)
    variants['headers'] = d
    for variant, bytes_ in variants.items():
        open(os.path.join(work, f'{name}-{variant}.dbx'), 'wb').write(bytes_)
EOF

status=0
for file in "$work"/*.dbx; do
    for side in base new; do
        exe=$base
        [[ $side == new ]] && exe=$new
        rm -rf "$work/out-$side"
        "$exe" "$file" --mode both --out "$work/out-$side" --rows "$work/rows-$side" >"$work/log-$side" 2>&1 || true
    done
    same=yes
    if ! cmp -s "$work/rows-base" "$work/rows-new" || ! diff -r -q "$work/out-base" "$work/out-new" >/dev/null; then
        same=NO
        status=1
    fi
    printf '%-28s rows=%-6s saved=%-6s same=%s\n' "$(basename "$file")" "$(wc -l <"$work/rows-new")" \
        "$(find "$work/out-new" -type f | wc -l)" "$same"
done
rm -rf "$work/out-base" "$work/out-new"
exit $status
