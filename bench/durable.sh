#!/usr/bin/env bash
# The cost of a durable update on a disk: `drovak-tool extract` of a 2,000-file update over an
# installation of the previous version (1,000 files replaced, 1,000 new), against
# `unzip -o -q -j` of the same archive over the same installation (what a user would run, which
# makes nothing durable), alternating, in the same run. With a second build folder it times that
# build's drovak-tool too (an earlier version, to see what the journal and the flushes cost).
# Prints the median seconds of each and the ratios. The work happens in BENCH_TMP, by default
# /var/tmp, which is on the disk where /tmp may be a tmpfs.
#
# usage: bench/durable.sh [BUILD_DIR] [ROUNDS] [BASELINE_BUILD_DIR]   (build/release, 5 rounds)
set -euo pipefail

: "${BENCH_TMP:=/var/tmp}" && export BENCH_TMP
default_rounds=5
. "$(dirname "$0")/common.sh"
baseline=${3:+$(cd "$3" && pwd)}
require unzip zip python3 /usr/bin/time
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

# The installed version and the update: files of 1 to 64 KiB, half of them replaced.
python3 - "$work/old" "$work/new" <<'PY'
import os, random, sys
old, new = sys.argv[1], sys.argv[2]
rnd = random.Random(3)
os.makedirs(old)
for i in range(2000):
    folder = os.path.join(new, "d%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    size = rnd.randint(1 << 10, 64 << 10)
    open(os.path.join(folder, "f%04d.dat" % i), "wb").write(os.urandom(size // 4) * 4)
    if i % 2 == 0:
        open(os.path.join(old, "f%04d.dat" % i), "wb").write(b"old version\n" * 100)
PY
(cd "$work/new" && zip -qr "$work/update.zip" .)

# A fresh copy of the installed version, written to the disk before the timing starts.
install_old() {
    rm -rf "$work/install" && cp -r "$work/old" "$work/install" && sync
}

: >"$work/unzip.times"
: >"$work/tool.times"
: >"$work/baseline.times"
for _ in $(seq "$rounds"); do
    install_old
    seconds unzip -o -q -j "$work/update.zip" -d "$work/install" >>"$work/unzip.times"
    install_old
    seconds "$tool" extract "$work/update.zip" "$work/install" >>"$work/tool.times"
    if [ -n "$baseline" ]; then
        install_old
        seconds "$baseline/src/drovak-tool" extract "$work/update.zip" "$work/install" \
            >>"$work/baseline.times"
    fi
done
tool_s=$(median <"$work/tool.times")
unzip_s=$(median <"$work/unzip.times")
echo "durable update of 2,000 files on $(df --output=fstype "$work" | tail -1):" \
    "drovak-tool ${tool_s}s, unzip ${unzip_s}s," \
    "time ratio drovak-tool/unzip $(awk -v t="$tool_s" -v u="$unzip_s" 'BEGIN {printf "%.2f", t / u}')"
if [ -n "$baseline" ]; then
    base_s=$(median <"$work/baseline.times")
    echo "the build in $baseline: ${base_s}s," \
        "time ratio drovak-tool/that build $(awk -v t="$tool_s" -v b="$base_s" 'BEGIN {printf "%.2f", t / b}')"
fi
