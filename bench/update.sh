#!/usr/bin/env bash
# A whole update: `drovak` (terminal backend, Enter clicks at once) downloading a 1 GiB,
# 2,000-file archive from a loopback server and extracting it into its working folder,
# against `curl -s -o FILE URL` followed by `unzip -o -q -j FILE` (flat as well), alternating,
# in the same run. Prints the median seconds of each, the time ratio drovak/(curl + unzip)
# (goal: <= 1.0) and drovak's peak resident memory (goal: < 64 MiB, whatever the archive's
# size: the download goes to disk piece by piece). Exits 1 when a goal is missed.
#
# usage: bench/update.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

. "$(dirname "$0")/common.sh"
drovak=$build/src/drovak
require curl unzip zip python3 /usr/bin/time
[ -x "$drovak" ] || { echo "build drovak first: $drovak" >&2; exit 2; }

# 2,000 files, half text and half random bytes, about 1 GiB packed (the random half is stored:
# deflate cannot shrink it).
python3 - "$work/src" <<'PY'
import os, random, sys
rnd = random.Random(7)
words = [b"alpha", b"beta", b"gamma", b"update", b"zorlumo", b"archive"]
line = lambda: b" ".join(rnd.choice(words) for _ in range(10))
for i in range(2000):
    folder = os.path.join(sys.argv[1], "dir%02d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    if i % 2:
        name, data = "file%04d.bin" % i, os.urandom(rnd.randint(660 << 10, 1460 << 10))
    else:
        name, data = "file%04d.dat" % i, b"\n".join(line() for _ in range(200)) * 20
    open(os.path.join(folder, name), "wb").write(data)
PY
mkdir -p "$work/site" "$work/temp"
(cd "$work/src" && zip -qr -n .bin "$work/site/update.zip" .)
archive_bytes=$(stat -c %s "$work/site/update.zip")

python3 "$root/tests/fixtures/http/server.py" --root "$work/site" >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -1 "$work/port")/update.zip"
unset http_proxy https_proxy all_proxy HTTPS_PROXY ALL_PROXY

# drovak takes the end of its input during the download as a closed window: its stdin is a
# FIFO that this script keeps open for writing, and Enter is written into it before each run.
mkfifo "$work/enter"
exec 3<>"$work/enter"

# Prints "SECONDS MAX_RSS_KIB" of the command run in $work/install (stdin: Enter, kept open).
measure() {
    rm -rf "$work/install" "$work/temp/actualizacion.zip" "$work/copy.zip" "$work/cache"
    mkdir "$work/install"
    sync
    echo >&3
    (cd "$work/install" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" \
        <&3 >/dev/null 2>"$work/stderr") || { cat "$work/stderr" >&2; exit 1; }
    cat "$work/time"
}

: >"$work/drovak.times"
: >"$work/peer.times"
: >"$work/drovak.rss"
for _ in $(seq "$rounds"); do
    measure sh -c "curl -s -o '$work/copy.zip' '$url' && unzip -o -q -j '$work/copy.zip' && \
        read -r enter" | cut -d' ' -f1 >>"$work/peer.times"
    # A cache of its own, emptied each round: every round is a full download, never a delta.
    read -r s rss < <(measure env DROVAK_HOST=terminal TEMP="$work/temp" \
        XDG_CACHE_HOME="$work/cache" "$drovak" \
        "$url -n:2.5 -v:2.4")
    grep -q Felicitaciones "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    [ "$(ls "$work/install" | wc -l)" -eq 2000 ] || { echo "not every file landed" >&2; exit 1; }
    echo "$s" >>"$work/drovak.times"
    echo "$rss" >>"$work/drovak.rss"
done
drovak_s=$(median <"$work/drovak.times")
peer_s=$(median <"$work/peer.times")
rss_kib=$(sort -n "$work/drovak.rss" | tail -1)
ratio=$(awk -v d="$drovak_s" -v p="$peer_s" 'BEGIN {printf "%.2f", d / p}')
limit_kib=$((64 * 1024))
echo "update $((archive_bytes / 1048576)) MiB, 2,000 files: drovak ${drovak_s}s, curl + unzip ${peer_s}s, time ratio $ratio (goal <= 1.0)"
echo "drovak peak RSS $((rss_kib / 1024)) MiB (goal < 64 MiB)"
status=0
awk -v r="$ratio" 'BEGIN {exit !(r > 1.0)}' && status=1
[ "$rss_kib" -lt "$limit_kib" ] || status=1
exit $status
