#!/usr/bin/env bash
# How much a whole update costs beyond its download: Debian's nginx sends a signed 1,200-file
# archive of about 120 MiB at most 20 MB/s (a fast home connection), and per round, alternating,
# `curl -s -o FILE URL` fetches it alone and `drovak` (terminal backend, Enter clicks at once)
# updates a fresh copy of an older installation with it (every file replaced; no previous archive
# kept, so always a full download). Everything happens on the disk (BENCH_TMP, by default
# /var/tmp). Prints the median seconds of each, the time ratio drovak/curl (goal: at most 1.10,
# the check and the extraction hidden behind the transfer) and how long drovak ran on after the
# archive's last byte. Exits 1 when the goal is missed.
#
# The moment of the last byte is taken from outside the program: nginx writes a request's line to
# its access log once the last byte of the response has gone into the socket, in the same turn of
# its event loop, and the line carries that moment ($msec, the system clock to the millisecond).
# At 20 MB/s a receiver keeps up with the sender, so the socket's buffers stay nearly empty and
# that byte reaches the program well within a millisecond (a receiver that fell behind would have
# at most the buffers' few MB left to read). The script reads the same clock (date +%s.%N) as soon
# as the program has returned; the difference is what the program does after its download: the
# signature's fetch and check, the structure check, whatever of the extraction is left, the
# flushes and the clean-up. curl, which ends on its last byte, is measured the same way as a
# check of the method: its figure should be a few milliseconds.
#
# usage: bench/overlap.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

: "${BENCH_TMP:=/var/tmp}" && export BENCH_TMP
. "$(dirname "$0")/common.sh"
drovak=$build/src/drovak
require nginx python3 curl minisign
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }
[ -x "$drovak" ] || { echo "build drovak first: $drovak" >&2; exit 2; }
unset http_proxy https_proxy all_proxy HTTPS_PROXY ALL_PROXY

# Version 2.5, to be published: 1,200 files of 40 to 210 KiB in 30 folders, one in five text
# (deflated), the rest random bytes (stored). Version 2.4, installed: the same bare names, flat in
# one folder as an update leaves them, with other bytes and sizes. Seeded: the same every run.
python3 - "$work/v2" "$work/old" <<'PY'
import os, random, sys
new, old = sys.argv[1], sys.argv[2]
words = b"actualizacion archivo version sistema carpeta descarga servidor zorlumo drovak".split()

def content(rnd, index, size):
    if index % 5:
        return rnd.randbytes(size)
    lines = [b" ".join(rnd.choice(words) for _ in range(rnd.randint(4, 12))) +
             b" %d\n" % rnd.randint(0, 99999) for _ in range(500)]
    text = bytearray()
    while len(text) < size:
        text += rnd.choice(lines)
    return bytes(text[:size])

os.makedirs(old)
rnd_new, rnd_old = random.Random(25), random.Random(24)
for i in range(1200):
    name = "file%04d.%s" % (i, "bin" if i % 5 else "txt")
    folder = os.path.join(new, "dir%02d" % (i % 30))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content(rnd_new, i, rnd_new.randint(40 << 10, 210 << 10)))
    with open(os.path.join(old, name), "wb") as f:
        f.write(content(rnd_old, i, rnd_old.randint(30 << 10, 200 << 10)))
PY
mkdir -p "$work/bin" "$work/site"
minisign -G -W -p "$work/bin/drovak.pub" -s "$work/key.sec" >/dev/null
cp "$drovak" "$work/bin/drovak"
"$tool" pack "$work/v2" "$work/site/update.zip" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/site/update.zip" -x "$work/site/update.zip.minisig" \
    -t "timestamp:1796724002 version:2.5" >/dev/null
archive_bytes=$(stat -c %s "$work/site/update.zip")

start_nginx "limit_rate 20m;"
url="http://127.0.0.1:$port/update.zip"

# Prints how long after nginx sent the archive's last byte the run timed last (by measure) ended:
# of the requests for the archive logged after line $1 (one GET, or a program's range requests),
# the one that finished last. They must have sent the whole archive: a full download, no delta.
after_last_byte() {
    local sent
    sent=$(tail -n +"$(($1 + 1))" "$work/nginx/access.log" | awk -v bytes="$archive_bytes" '
        ($1 == 200 || $1 == 206) && $4 == "/update.zip" {
            total += $2; if ($(NF - 1) > last) last = $(NF - 1) }
        END { if (total >= bytes) print last }')
    [ -n "$sent" ] || { echo "nginx's log shows no whole download of the archive" >&2; exit 1; }
    awk -v end="$(cat "$work/end")" -v sent="$sent" 'BEGIN { printf "%.3f\n", end - sent }'
}

: >"$work/curl.times"
: >"$work/curl.after"
: >"$work/drovak.times"
: >"$work/drovak.after"
for round in $(seq "$rounds"); do
    # Each run starts with nothing of the one before waiting to be written: drovak flushes the
    # whole file system before it commits.
    rm -f "$work/out.zip" && sync
    mark=$(log_lines)
    measure curl -s -o out.zip "$url" >>"$work/curl.times"
    [ "$(stat -c %s "$work/out.zip")" -eq "$archive_bytes" ] || { echo "curl fetched less" >&2; exit 1; }
    after_last_byte "$mark" >>"$work/curl.after"
    rm -f "$work/out.zip"

    rm -rf "$work/install" "$work/temp" "$work/cache"
    cp -r "$work/old" "$work/install" && mkdir "$work/temp" && sync
    mark=$(log_lines)
    measure env -C "$work/install" DROVAK_HOST=terminal TEMP="$work/temp" \
        XDG_CACHE_HOME="$work/cache" "$work/bin/drovak" "$url -n:2.5 -v:2.4" \
        <<<'' >>"$work/drovak.times"
    grep -q Felicitaciones "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    after_last_byte "$mark" >>"$work/drovak.after"
    printf 'round %d: curl %.2fs, drovak %.2fs, %.2fs of it after the last byte\n' "$round" \
        "$(tail -1 "$work/curl.times")" "$(tail -1 "$work/drovak.times")" "$(tail -1 "$work/drovak.after")"
done
kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
server_pid=

# The last installation holds version 2.5, file by file.
python3 - "$work/v2" "$work/install" <<'PY' || exit 1
import os, sys
installed = [n for n in os.listdir(sys.argv[2]) if not n.startswith(".")]
if len(installed) != 1200:
    sys.exit("%d files in the installation, not 1200" % len(installed))
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        if open(os.path.join(folder, name), "rb").read() != open(os.path.join(sys.argv[2], name), "rb").read():
            sys.exit("the update did not install version 2.5 of " + name)
PY

curl_s=$(median <"$work/curl.times")
drovak_s=$(median <"$work/drovak.times")
curl_after=$(median <"$work/curl.after")
drovak_after=$(median <"$work/drovak.after")
ratio=$(awk -v d="$drovak_s" -v c="$curl_s" 'BEGIN { printf "%.2f", d / c }')
echo "archive $((archive_bytes / 1048576)) MiB, 1,200 files replacing an older installation in $BENCH_TMP, nginx at 20 MB/s:"
printf 'curl -s -o FILE %.2fs, drovak whole update %.2fs, time ratio %s (goal <= 1.10)\n' \
    "$curl_s" "$drovak_s" "$ratio"
printf 'after the last byte nginx sent: drovak ran on %.2fs (curl %.3fs, the method'"'"'s own error)\n' \
    "$drovak_after" "$curl_after"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.10) }' && exit 1
exit 0
