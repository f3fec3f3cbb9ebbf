#!/usr/bin/env bash
# Download of a 256 MiB body from a loopback server, two ways, each against curl in the same
# run, alternating:
#   memory: `drovak-tool get` (n_winhttp::geturl, the whole body in memory) against
#           `curl -s -o /dev/null`;
#   file:   `bench_download_to_file` (n_winhttp::geturltofile, piece by piece into a new file)
#           against `curl -s -o FILE`.
# Prints the median throughput of each, the ratios (goal: >= 0.8) and the peak resident memory
# (goals: geturl <= 1.2 x the body + 30 MiB; geturltofile <= 64 MiB). Exits 1 when a goal is
# missed.
#
# usage: bench/http_download.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5 rounds)
set -euo pipefail

size=$((256 * 1024 * 1024))
default_rounds=5
. "$(dirname "$0")/common.sh"
to_file=$build/bench/bench_download_to_file
require curl python3 /usr/bin/time cmp
for program in "$tool" "$to_file"; do
    [ -x "$program" ] || { echo "build $(basename "$program") first: $program" >&2; exit 2; }
done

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

# A run that writes $work/out.bin, checked against the served body and removed.
measure_file() {
    rm -f "$work/out.bin"
    measure "$@"
    cmp -s "$work/out.bin" "$work/body.bin" || { echo "$1 wrote a different file" >&2; exit 1; }
    rm -f "$work/out.bin"
}

for name in curl drovak curl_file drovak_file; do : >"$work/$name"; done
for round in $(seq "$rounds"); do
    measure curl -s -o /dev/null "$url" >>"$work/curl"
    measure "$tool" get "$url" >>"$work/drovak"
    measure_file curl -s -o "$work/out.bin" "$url" >>"$work/curl_file"
    measure_file "$to_file" "$url" "$work/out.bin" >>"$work/drovak_file"
    echo "round $round: curl $(tail -1 "$work/curl"), drovak-tool get $(tail -1 "$work/drovak")," \
        "curl -o $(tail -1 "$work/curl_file"), geturltofile $(tail -1 "$work/drovak_file") (s, KiB)"
done

median_of() { cut -d' ' -f1 "$work/$1" | median; }
peak_of() { cut -d' ' -f2 "$work/$1" | sort -n | tail -1; }

awk -v size="$size" -v c="$(median_of curl)" -v d="$(median_of drovak)" \
    -v cf="$(median_of curl_file)" -v df="$(median_of drovak_file)" \
    -v rss="$(peak_of drovak)" -v rss_file="$(peak_of drovak_file)" \
    -v curl_rss_file="$(peak_of curl_file)" 'BEGIN {
    mib = 1024 * 1024
    ct = size / mib / c; dt = size / mib / d
    cft = size / mib / cf; dft = size / mib / df
    limit = 1.2 * size / 1024 + 30 * 1024
    limit_file = 64 * 1024
    printf "into memory: curl -o /dev/null %8.1f MiB/s, drovak-tool get %8.1f MiB/s\n", ct, dt
    printf "  throughput ratio drovak-tool/curl: %.2f (goal >= 0.80)\n", dt / ct
    printf "  peak RSS drovak-tool: %.1f MiB = %.2f x body + %.1f MiB (limit %.1f MiB)\n",
        rss / 1024, rss * 1024 / size, (rss - size / 1024) / 1024, limit / 1024
    printf "into a file: curl -o FILE %8.1f MiB/s, geturltofile %8.1f MiB/s\n", cft, dft
    printf "  throughput ratio geturltofile/curl: %.2f (goal >= 0.80)\n", dft / cft
    printf "  peak RSS geturltofile: %.1f MiB (limit %.1f MiB; curl %.1f MiB)\n",
        rss_file / 1024, limit_file / 1024, curl_rss_file / 1024
    ok = dt / ct >= 0.8 && rss <= limit && dft / cft >= 0.8 && rss_file <= limit_file
    exit ok ? 0 : 1
}'
