#!/usr/bin/env bash
# Listing a 100,000-entry archive: `drovak-tool list` (n_zlib::of_directory) against `zipinfo`
# on the same archive, alternating, in the same run. Prints the median seconds of each and
# the time ratio drovak-tool/zipinfo (goal: <= 2). Exits 1 when the goal is missed.
#
# usage: bench/list.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5 rounds)
set -euo pipefail

default_rounds=5
. "$(dirname "$0")/common.sh"
require zipinfo python3 /usr/bin/time
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

# Python writes the archive directly: 100,000 small entries with a mix of extensions.
python3 - "$work/many.zip" <<'PY'
import sys, zipfile
extensions = ["txt", "png", "html", "dll", "exe", "ini", "xml", "json", "dat", "log"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr("folder%03d/entry%06d.%s" % (i // 1000, i, extensions[i % 10]), b"x" * (i % 97))
PY

: >"$work/tool.times"
: >"$work/zipinfo.times"
for _ in $(seq "$rounds"); do
    seconds zipinfo "$work/many.zip" >>"$work/zipinfo.times"
    seconds "$tool" list "$work/many.zip" >>"$work/tool.times"
done
tool_s=$(median <"$work/tool.times")
zipinfo_s=$(median <"$work/zipinfo.times")
ratio=$(awk -v t="$tool_s" -v z="$zipinfo_s" 'BEGIN {printf "%.2f", t / z}')
echo "list 100,000 entries: drovak-tool ${tool_s}s, zipinfo ${zipinfo_s}s, time ratio $ratio (goal <= 2)"
awk -v r="$ratio" 'BEGIN {exit !(r > 2)}' && exit 1
exit 0
