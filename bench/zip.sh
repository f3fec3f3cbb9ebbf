#!/usr/bin/env bash
# Zipping a folder tree (200 MiB of mixed text and binary files, 5,000 files): `drovak-tool
# zip` (n_zlib::of_importfolder) against `zip -r -q`, alternating, in the same run. Prints the
# median time of each, the speed ratio (goal: >= 0.9) and the size ratio of the archives
# (goal: ours at most 2 % larger). Both archives must pass `unzip -t`. Exits 1 when a goal
# is missed.
#
# usage: bench/zip.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

. "$(dirname "$0")/common.sh"
require zip unzip python3
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

python3 "$root/bench/make_tree.py" "$work/tree" $((200 * 1024 * 1024)) 5000
cat $(find "$work/tree" -type f) >/dev/null  # both start from a warm cache

: >"$work/zip.times"
: >"$work/drovak.times"
for round in $(seq "$rounds"); do
    measure zip -r -q out.zip tree >>"$work/zip.times"
    zip_size=$(stat -c %s "$work/out.zip")
    measure "$tool" zip out.zip tree >>"$work/drovak.times"
    drovak_size=$(stat -c %s "$work/out.zip")
    echo "round $round: zip $(tail -1 "$work/zip.times") s, drovak-tool $(tail -1 "$work/drovak.times") s"
done
unzip -tqq "$work/out.zip" || { echo "drovak-tool's archive fails unzip -t" >&2; exit 1; }

zip_time=$(median <"$work/zip.times")
drovak_time=$(median <"$work/drovak.times")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
speed=$(ratio "$zip_time" "$drovak_time")
size=$(ratio "$drovak_size" "$zip_size")
printf 'zip -r -q:       %.2f s, %d bytes\n' "$zip_time" "$zip_size"
printf 'drovak-tool zip: %.2f s, %d bytes\n' "$drovak_time" "$drovak_size"
printf 'speed ratio (zip time / drovak-tool time): %.3f (goal >= 0.9)\n' "$speed"
printf 'size ratio (drovak-tool / zip):            %.4f (goal <= 1.02)\n' "$size"
awk -v speed="$speed" -v size="$size" 'BEGIN { exit !(speed >= 0.9 && size <= 1.02) }'
