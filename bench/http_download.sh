#!/usr/bin/env bash
# Download of a 256 MiB body from a loopback server: `drovak-tool get` (n_winhttp::geturl)
# against `curl -s -o /dev/null`, alternating, in the same run. Prints the median throughput
# of each, their ratio (goal: >= 0.8) and drovak-tool's peak resident memory (goal: <= 1.2 x
# the body + 30 MiB). Exits 1 when a goal is missed.
#
# usage: bench/http_download.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5 rounds)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
rounds=${2:-5}
tool=$build/src/drovak-tool
size=$((256 * 1024 * 1024))
. "$root/bench/common.sh"
require curl python3 /usr/bin/time
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }

head -c "$size" /dev/urandom >"$work/body.bin"
python3 "$root/tests/fixtures/http/server.py" --root "$work" >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -1 "$work/port")/body.bin"
unset http_proxy https_proxy all_proxy HTTPS_PROXY ALL_PROXY

# One timed run: prints "SECONDS MAX_RSS_KIB".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    cat "$work/time"
}

: >"$work/curl"
: >"$work/drovak"
for round in $(seq "$rounds"); do
    measure curl -s -o /dev/null "$url" >>"$work/curl"
    measure "$tool" get "$url" >>"$work/drovak"
    echo "round $round: curl $(tail -1 "$work/curl"), drovak-tool $(tail -1 "$work/drovak") (s, KiB)"
done

curl_s=$(cut -d' ' -f1 "$work/curl" | median)
drovak_s=$(cut -d' ' -f1 "$work/drovak" | median)
drovak_rss=$(cut -d' ' -f2 "$work/drovak" | sort -n | tail -1)

awk -v size="$size" -v c="$curl_s" -v d="$drovak_s" -v rss="$drovak_rss" 'BEGIN {
    mib = 1024 * 1024
    ct = size / mib / c; dt = size / mib / d
    limit = 1.2 * size / 1024 + 30 * 1024
    printf "curl        %8.1f MiB/s (median of %s s)\n", ct, c
    printf "drovak-tool %8.1f MiB/s (median of %s s)\n", dt, d
    printf "throughput ratio drovak-tool/curl: %.2f (goal >= 0.80)\n", dt / ct
    printf "peak RSS drovak-tool: %.1f MiB = %.2f x body + %.1f MiB (limit %.1f MiB)\n",
        rss / 1024, rss * 1024 / size, (rss - size / 1024) / 1024, limit / 1024
    exit (dt / ct >= 0.8 && rss <= limit) ? 0 : 1
}'
