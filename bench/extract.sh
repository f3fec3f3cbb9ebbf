#!/usr/bin/env bash
# Extraction: `drovak-tool extract` (the updater's all-or-nothing flat extraction) against
# `unzip -o -q -j` (flat as well) of the same archives, alternating, in the same run:
# 200 MiB of mixed files, 20,000 small files in 100 folders, and 20,000 small files with no
# folder at all. Each set is extracted by drovak-tool on every core and on one worker
# (DROVAK_WORKERS=1), into an empty folder, and then once more over its own extraction, where
# nothing changed (against `unzip -o` over its own extraction; no file may be rewritten).
# Prints the median seconds of each and the speed ratios unzip/drovak-tool. Goals: on every
# core >= 4.0 for the mixed files and >= 1.5 for the small ones; on one worker >= 2.5 and
# >= 1.0; over its own extraction >= 2.0 (half of unzip's time) with zero files rewritten.
# Exits 1 when a goal is missed. The work happens on tmpfs (/dev/shm) where there is one, so
# that the cost measured is the programs' own and not the disk journal's; BENCH_TMP overrides.
#
# usage: bench/extract.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

[ -d /dev/shm ] && : "${BENCH_TMP:=/dev/shm}" && export BENCH_TMP
. "$(dirname "$0")/common.sh"
require unzip zip python3 /usr/bin/time
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

# Mixed: text that deflates well, random bytes that do not, some medium and many small
# files, about 200 MiB in all; names unique once flattened.
python3 - "$work/mixed" "$work/small" "$work/flat" <<'PY'
import os, random, sys
mixed, small, flat = sys.argv[1], sys.argv[2], sys.argv[3]
rnd = random.Random(42)
words = [b"alpha", b"beta", b"gamma", b"delta", b"update", b"zorlumo", b"archive", b"entry"]
def text(size):
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rnd.choice(words) for _ in range(12)) + b"\n"
    return bytes(out[:size])
total = 0
for i in range(400):
    folder = os.path.join(mixed, "dir%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    size = rnd.choice([4 << 10, 64 << 10, 512 << 10, 1 << 20])
    data = text(size) if i % 2 else os.urandom(size)
    open(os.path.join(folder, "file%04d.%s" % (i, "txt" if i % 2 else "bin")), "wb").write(data)
    total += size
i = 400
while total < 200 << 20:
    size = 8 << 20
    data = text(size) if i % 2 else os.urandom(size)
    open(os.path.join(mixed, "big%04d.dat" % i), "wb").write(data)
    total += size
    i += 1
os.makedirs(flat)
for i in range(20000):
    folder = os.path.join(small, "d%03d" % (i // 200))
    os.makedirs(folder, exist_ok=True)
    data = text(rnd.randint(100, 3000))
    open(os.path.join(folder, "s%05d.txt" % i), "wb").write(data)
    open(os.path.join(flat, "s%05d.txt" % i), "wb").write(data)
PY
(cd "$work/mixed" && zip -qr "$work/mixed.zip" .)
(cd "$work/small" && zip -qr "$work/small.zip" .)
(cd "$work/flat" && zip -qr "$work/flat.zip" .)

# Inode, modification time (to the nanosecond) and name of every file below the folder.
identities() { find "$1" -type f -printf '%i %T@ %P\n' | sort -k3; }

# Prints the ratio of the two medians and checks it against the goal; sets status on a miss.
status=0
report() {  # WHAT TOOL_TIMES UNZIP_TIMES GOAL
    local tool_s unzip_s ratio
    tool_s=$(median <"$2")
    unzip_s=$(median <"$3")
    ratio=$(awk -v t="$tool_s" -v u="$unzip_s" 'BEGIN {printf "%.2f", u / t}')
    echo "$1: drovak-tool ${tool_s}s, unzip ${unzip_s}s, speed ratio $ratio (goal >= $4)"
    awk -v r="$ratio" -v g="$4" 'BEGIN {exit !(r < g)}' && status=1
    return 0
}

cores=$(nproc)
for set in mixed small flat; do
    : >"$work/tool.times"
    : >"$work/one.times"
    : >"$work/unzip.times"
    : >"$work/again.times"
    : >"$work/unzip-again.times"
    for _ in $(seq "$rounds"); do
        rm -rf "$work/out" && mkdir "$work/out" && sync
        seconds unzip -o -q -j "$work/$set.zip" -d "$work/out" >>"$work/unzip.times"
        seconds unzip -o -q -j "$work/$set.zip" -d "$work/out" >>"$work/unzip-again.times"
        rm -rf "$work/out" && mkdir "$work/out" && sync
        DROVAK_WORKERS=1 seconds "$tool" extract "$work/$set.zip" "$work/out" >>"$work/one.times"
        rm -rf "$work/out" && mkdir "$work/out" && sync
        seconds "$tool" extract "$work/$set.zip" "$work/out" >>"$work/tool.times"
        identities "$work/out" >"$work/before"
        seconds "$tool" extract "$work/$set.zip" "$work/out" >>"$work/again.times"
        identities "$work/out" >"$work/after"
        rewritten=$(diff "$work/before" "$work/after" | grep -c '^>' || true)
        if [ "$rewritten" != 0 ]; then
            echo "extract $set over its own extraction rewrote $rewritten files" >&2
            status=1
        fi
    done
    size=$(du -m "$work/$set.zip" | cut -f1)
    files=$(wc -l <"$work/after")
    many=$([ "$set" = mixed ] && echo 4.0 || echo 1.5)
    one=$([ "$set" = mixed ] && echo 2.5 || echo 1.0)
    report "extract $set ($size MiB archive, $cores cores)" "$work/tool.times" "$work/unzip.times" "$many"
    report "extract $set on one worker" "$work/one.times" "$work/unzip.times" "$one"
    report "extract $set over itself ($files files, 0 rewritten)" "$work/again.times" \
        "$work/unzip-again.times" 2.0
done
exit $status
