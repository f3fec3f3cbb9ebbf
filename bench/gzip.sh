#!/usr/bin/env bash
# gzip and gunzip of a 200 MiB file of mixed text and binary data: `drovak-tool gzip` /
# `drovak-tool gunzip` (n_zlib's gzip files) against `gzip -c` / `gzip -dc`, alternating, in
# the same run. Prints the median time of each and the speed ratios (goal: >= 0.9 for both).
# Our output must unpack with gzip to the same bytes. Exits 1 when a goal is missed.
#
# usage: bench/gzip.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

. "$(dirname "$0")/common.sh"
require gzip python3
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

# The same mixed data as the zip benchmark, as one file.
python3 "$root/bench/make_tree.py" "$work/tree" $((200 * 1024 * 1024)) 200
find "$work/tree" -type f | sort | xargs cat >"$work/data"
rm -rf "$work/tree"
gzip -c "$work/data" >"$work/reference.gz"

# One timed run: prints seconds. The command's output goes to the file $output.
measure() {
    local start end
    start=$(date +%s.%N)
    "$@" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v end="$end" -v start="$start" 'BEGIN { print end - start }'
}
to() { local out=$1; shift; "$@" >"$out"; }

for name in gzip drovak_gzip gunzip drovak_gunzip; do : >"$work/$name.times"; done
for round in $(seq "$rounds"); do
    measure to "$work/ours-by-gzip.gz" gzip -c "$work/data" >>"$work/gzip.times"
    measure "$tool" gzip "$work/data" "$work/ours.gz" >>"$work/drovak_gzip.times"
    measure to "$work/back-by-gzip" gzip -dc "$work/reference.gz" >>"$work/gunzip.times"
    measure "$tool" gunzip "$work/reference.gz" "$work/back" >>"$work/drovak_gunzip.times"
    echo "round $round: gzip $(tail -1 "$work/gzip.times") s, drovak-tool gzip" \
        "$(tail -1 "$work/drovak_gzip.times") s, gzip -d $(tail -1 "$work/gunzip.times") s," \
        "drovak-tool gunzip $(tail -1 "$work/drovak_gunzip.times") s"
done
gzip -dc "$work/ours.gz" | cmp -s - "$work/data" || { echo "our gzip file differs" >&2; exit 1; }
cmp -s "$work/back" "$work/data" || { echo "our gunzip output differs" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
pack=$(ratio "$(median <"$work/gzip.times")" "$(median <"$work/drovak_gzip.times")")
unpack=$(ratio "$(median <"$work/gunzip.times")" "$(median <"$work/drovak_gunzip.times")")
printf 'gzip:   %.2f s, drovak-tool gzip:   %.2f s, sizes %d / %d bytes\n' \
    "$(median <"$work/gzip.times")" "$(median <"$work/drovak_gzip.times")" \
    "$(stat -c %s "$work/ours-by-gzip.gz")" "$(stat -c %s "$work/ours.gz")"
printf 'gzip -d: %.2f s, drovak-tool gunzip: %.2f s\n' \
    "$(median <"$work/gunzip.times")" "$(median <"$work/drovak_gunzip.times")"
printf 'speed ratio gzip (gzip time / drovak-tool time):      %.3f (goal >= 0.9)\n' "$pack"
printf 'speed ratio gunzip (gzip -d time / drovak-tool time): %.3f (goal >= 0.9)\n' "$unpack"
awk -v pack="$pack" -v unpack="$unpack" 'BEGIN { exit !(pack >= 0.9 && unpack >= 0.9) }'
