#!/usr/bin/env bash
# The check of a legacy ("Ed") minisign signature, which covers an archive's bytes themselves:
# `drovak-tool verify` (through a read-only view of the open archive's file) against
# `minisign -V` (which reads the whole file into its memory), alternating, on one 512 MiB
# archive of random bytes. Prints the median seconds and the peak resident memory of each, the
# speed ratio minisign/drovak-tool, and then runs both with their private memory limited to a
# quarter of the archive's size: drovak-tool must still verify (minisign cannot).
# Goals: speed ratio >= 0.8, drovak-tool verifies under the limit. Exits 1 when one is missed.
#
# usage: bench/legacy_signature.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

. "$(dirname "$0")/common.sh"
require minisign prlimit
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

minisign -G -W -p "$work/k.pub" -s "$work/k.sec" >/dev/null
head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/archive.zip"
minisign -S -l -s "$work/k.sec" -m "$work/archive.zip" -t "timestamp:$(date +%s)" >/dev/null
ours=("$tool" verify --key "$work/k.pub")
theirs=(minisign -V -q -p "$work/k.pub" -m)

# One run under /usr/bin/time: "SECONDS PEAK_KIB".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    cat "$work/time"
}

: >"$work/ours"
: >"$work/theirs"
cat "$work/archive.zip" >/dev/null  # both read it from the page cache
for round in $(seq "$rounds"); do
    measure "${ours[@]}" "$work/archive.zip" >>"$work/ours"
    measure "${theirs[@]}" "$work/archive.zip" >>"$work/theirs"
    echo "round $round: drovak-tool $(tail -1 "$work/ours"), minisign $(tail -1 "$work/theirs")" \
        "(seconds, peak KiB)"
done
our_seconds=$(cut -d' ' -f1 "$work/ours" | median)
their_seconds=$(cut -d' ' -f1 "$work/theirs" | median)
our_peak=$(cut -d' ' -f2 "$work/ours" | median)
their_peak=$(cut -d' ' -f2 "$work/theirs" | median)
ratio=$(awk -v a="$their_seconds" -v b="$our_seconds" 'BEGIN { printf "%.2f", a / b }')
echo "median: drovak-tool verify $our_seconds s, peak $our_peak KiB (the archive's pages, shared"
echo "        with the page cache); minisign -V $their_seconds s, peak $their_peak KiB"
echo "speed ratio minisign/drovak-tool: $ratio (goal >= 0.8)"

# Private memory (RLIMIT_DATA: the heap and private maps, not a view of a file) limited to
# 128 MiB, a quarter of the archive.
limited() {  # limited COMMAND...: 0 when it verified
    prlimit --data=$((128 * 1024 * 1024)) "$@" "$work/archive.zip" >/dev/null 2>&1
}
ok=1
if limited "${ours[@]}"; then echo "under a 128 MiB data limit: drovak-tool verifies"; else
    echo "under a 128 MiB data limit: drovak-tool FAILS"; ok=0; fi
if limited "${theirs[@]}"; then echo "under a 128 MiB data limit: minisign verifies"; else
    echo "under a 128 MiB data limit: minisign cannot"; fi
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.8) }' || ok=0
[ "$ok" = 1 ] || exit 1
