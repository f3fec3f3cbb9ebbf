#!/usr/bin/env bash
# Updates that fetch only what changed, against Debian's nginx sending at most 20 MB/s (a fast
# home connection): a 200 MiB, 2,000-file installation, then a new version in which 20 files
# changed (1 %). Per round, on a fresh installation each time, `drovak` (terminal backend,
# signed updates) updates to the new version once with no previous archive (a full download)
# and once after installing the old version (a delta from its kept archive). Prints the medians
# and, from nginx's access log, the bytes the server sent for the delta (goal: at most 3 % of the
# archive) and the time ratio delta/full (goal: at most 0.1). Then a full download whose
# connection drops once at 50 % (the loopback fixture server, which counts what it sends): all
# that was sent against the archive's size (goal: at most 1.05). Exits 1 when a goal is missed.
#
# usage: bench/delta.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

. "$(dirname "$0")/common.sh"
drovak=$build/src/drovak
require nginx python3 zip minisign /usr/bin/time
[ -x "$drovak" ] || { echo "build drovak first: $drovak" >&2; exit 2; }
unset http_proxy https_proxy all_proxy HTTPS_PROXY ALL_PROXY

# Version 1: 2,000 files of 50 to 200 KiB, a quarter text (deflated), the rest random bytes
# (stored): an archive of about 200 MiB; version 2: the same with 20 of them changed.
python3 - "$work/v1" "$work/v2" <<'PY'
import os, random, shutil, sys
old, new = sys.argv[1], sys.argv[2]
rnd = random.Random(11)
words = [b"alpha", b"beta", b"gamma", b"update", b"zorlumo", b"archive", b"delta"]
for i in range(2000):
    folder = os.path.join(old, "dir%02d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    size = rnd.randint(50 << 10, 200 << 10)
    if i % 4:
        name, data = "file%04d.bin" % i, os.urandom(size)
    else:
        text = b" ".join(rnd.choice(words) for _ in range(size // 6))
        name, data = "file%04d.dat" % i, text[:size]
    open(os.path.join(folder, name), "wb").write(data)
shutil.copytree(old, new)
for i in range(0, 2000, 100):
    folder = os.path.join(new, "dir%02d" % (i % 40))
    name = "file%04d.%s" % (i, "bin" if i % 4 else "dat")
    open(os.path.join(folder, name), "ab").write(b" changed in version 2")
PY
# Every file keeps its time from one version to the next, as a publisher's build would.
find "$work/v1" "$work/v2" -type f -exec touch -d @1600000000 {} +
mkdir -p "$work/bin" "$work/unsigned" "$work/site" "$work/nginx"
minisign -G -W -p "$work/bin/drovak.pub" -s "$work/key.sec" >/dev/null
cp "$drovak" "$work/bin/drovak"
# The drop is made by the fixture server at an address with a query, after which no signature
# can be named: that run takes unsigned updates.
cp "$drovak" "$work/unsigned/drovak"
for v in 1 2; do
    (cd "$work/v$v" && zip -qr -n .bin "$work/v$v.zip" .)
    minisign -S -s "$work/key.sec" -m "$work/v$v.zip" -x "$work/v$v.zip.minisig" \
        -t "timestamp:$((1796724000 + v)) version:2.5" >/dev/null
done
archive_bytes=$(stat -c %s "$work/v2.zip")

# The same files at the loopback's speed under /fast/: what an update costs besides the transfer.
start_nginx "limit_rate 20m; location /fast/ { alias $work/site/; limit_rate 0; }"
url="http://127.0.0.1:$port/update.zip"
fast_url="http://127.0.0.1:$port/fast/update.zip"

publish() {  # publish VERSION
    cp "$work/v$1.zip" "$work/site/update.zip.new" && mv "$work/site/update.zip.new" "$work/site/update.zip"
    cp "$work/v$1.zip.minisig" "$work/site/update.zip.minisig"
}
fresh_installation() {
    rm -rf "$work/install" "$work/temp" "$work/cache" && mkdir -p "$work/install" "$work/temp"
}
# Runs drovak (from the folder ${program_folder:-bin}) on the installation for $url and prints
# its seconds; Enter clicks at once.
update() {
    (cd "$work/install" && seconds sh -c "printf '\n' | env DROVAK_HOST=terminal \
        TEMP='$work/temp' XDG_CACHE_HOME='$work/cache' \
        '$work/${program_folder:-bin}/drovak' '$url -n:2.5 -v:2.4'")
    grep -q Felicitaciones "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
}

: >"$work/full.times"
: >"$work/fast.times"
: >"$work/delta.times"
: >"$work/delta.bytes"
for _ in $(seq "$rounds"); do
    fresh_installation
    publish 2
    update >>"$work/full.times"
    fresh_installation
    url=$fast_url update >>"$work/fast.times"
    fresh_installation
    publish 1
    update >/dev/null
    publish 2
    mark=$(log_lines)
    update >>"$work/delta.times"
    sent_since "$mark" >>"$work/delta.bytes"
done
cache_bytes=$(du -sb "$work/cache" | cut -f1)
full_s=$(median <"$work/full.times")
fast_s=$(median <"$work/fast.times")
delta_s=$(median <"$work/delta.times")
delta_bytes=$(median <"$work/delta.bytes")
kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
server_pid=

# A full download whose connection drops once at half the archive.
python3 "$root/tests/fixtures/http/server.py" --root "$work/site" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
fresh_installation
url="http://127.0.0.1:$(head -1 "$work/port")/_/ranges/update.zip?drop=$((archive_bytes / 2))&sent=sent"
program_folder=unsigned update >/dev/null
drop_bytes=$(awk '{ s += $1 } END { print s + 0 }' "$work/site/sent")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
delta_share=$(ratio "$delta_bytes" "$archive_bytes")
time_ratio=$(ratio "$delta_s" "$full_s")
drop_ratio=$(ratio "$drop_bytes" "$archive_bytes")
echo "archive $((archive_bytes / 1048576)) MiB, 2,000 files, 20 changed, nginx at 20 MB/s:"
echo "full update ${full_s}s, delta update ${delta_s}s, time ratio $time_ratio (goal <= 0.1)"
echo "a full update without the limit ${fast_s}s (the check, extraction and flushes):" \
    "beyond it delta $(awk -v d="$delta_s" -v f="$fast_s" 'BEGIN {printf "%.2f", d - f}')s," \
    "full $(awk -v u="$full_s" -v f="$fast_s" 'BEGIN {printf "%.2f", u - f}')s," \
    "ratio $(awk -v d="$delta_s" -v u="$full_s" -v f="$fast_s" 'BEGIN {printf "%.3f", (d - f) / (u - f)}')"
echo "delta: $delta_bytes bytes sent, $delta_share of the archive (goal <= 0.03)"
echo "drop at 50 %: $drop_bytes bytes sent in all, $drop_ratio of the archive (goal <= 1.05)"
echo "previous archive kept: $cache_bytes bytes in the cache folder"
status=0
awk -v r="$time_ratio" 'BEGIN {exit !(r > 0.1)}' && status=1
awk -v r="$delta_share" 'BEGIN {exit !(r > 0.03)}' && status=1
awk -v r="$drop_ratio" 'BEGIN {exit !(r > 1.05)}' && status=1
exit $status
