#!/usr/bin/env bash
# The publisher's archive: `drovak-tool pack` against `zip -r -q` in the same run.
#
# 1. Speed and size: the 200 MiB, 5,000-file tree of zip.sh (bench/make_tree.py), both at
#    deflate level 6, alternating, ROUNDS rounds. Prints the medians, the speed ratio (zip time
#    / pack time; goal >= 1.0, 1.5 hoped for on two cores) and the size ratio (pack / zip; goal
#    <= 1.02). Both archives must pass `unzip -t`.
# 2. Deltas: version 1 of a 1,000-file tree, then version 2 with 1 % of the files changed and
#    every file touched (new times, as a fresh build leaves them). Version 2 is packed with
#    `--previous` version 1, and zipped again by Info-ZIP; each pair is signed and served by
#    Debian's nginx, and `drovak` (terminal backend) updates an installation of version 1 to
#    version 2. From nginx's access log: the bytes sent for the update against the archive's
#    size (goal with pack: <= 3 %; Info-ZIP's archive is fetched whole).
# Exits 1 when a goal is missed.
#
# usage: bench/pack.sh [BUILD_DIR] [ROUNDS]   (default build/release, 3 rounds)
set -euo pipefail

. "$(dirname "$0")/common.sh"
drovak=$build/src/drovak
require zip unzip python3 nginx minisign
[ -x "$tool" ] || { echo "build drovak-tool first: $tool" >&2; exit 2; }
[ -x "$drovak" ] || { echo "build drovak first: $drovak" >&2; exit 2; }
unset http_proxy https_proxy all_proxy HTTPS_PROXY ALL_PROXY

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# --- 1. Speed and size ------------------------------------------------------------------------
python3 "$root/bench/make_tree.py" "$work/tree" $((200 * 1024 * 1024)) 5000
cat $(find "$work/tree" -type f) >/dev/null  # both start from a warm cache

: >"$work/zip.times"
: >"$work/pack.times"
for round in $(seq "$rounds"); do
    measure zip -r -q -6 out.zip tree >>"$work/zip.times"
    zip_size=$(stat -c %s "$work/out.zip")
    unzip -tqq "$work/out.zip"
    measure "$tool" pack tree out.zip --level 6 >>"$work/pack.times"
    pack_size=$(stat -c %s "$work/out.zip")
    echo "round $round: zip $(tail -1 "$work/zip.times") s, pack $(tail -1 "$work/pack.times") s"
done
unzip -tqq "$work/out.zip" || { echo "pack's archive fails unzip -t" >&2; exit 1; }
rm -rf "$work/tree" "$work/out.zip"

zip_time=$(median <"$work/zip.times")
pack_time=$(median <"$work/pack.times")
speed=$(ratio "$zip_time" "$pack_time")
size=$(ratio "$pack_size" "$zip_size")
printf 'zip -r -q -6:     %.2f s, %d bytes\n' "$zip_time" "$zip_size"
printf 'drovak-tool pack: %.2f s, %d bytes (%s threads)\n' "$pack_time" "$pack_size" "$(nproc)"
echo "speed ratio (zip time / pack time): $speed (goal >= 1.0)"
echo "size ratio (pack / zip):            $size (goal <= 1.02)"

# --- 2. Deltas --------------------------------------------------------------------------------
python3 "$root/bench/make_tree.py" "$work/v1" $((100 * 1024 * 1024)) 1000 7
cp -a "$work/v1" "$work/v2"
find "$work/v2" -type f | sort | awk 'NR % 100 == 1' | while read -r file; do
    printf ' changed in version 2' >>"$file"
done
find "$work/v1" -type f -exec touch -d @1600000000 {} +
find "$work/v2" -type f -exec touch -d @1700000000 {} +

mkdir -p "$work/bin" "$work/site" "$work/nginx"
minisign -G -W -p "$work/bin/drovak.pub" -s "$work/key.sec" >/dev/null
cp "$work/bin/drovak.pub" "$work/key.pub"
cp "$drovak" "$work/bin/drovak"
"$tool" pack "$work/v1" "$work/pack1.zip" --sign "$work/key.sec" --version 2.5 >/dev/null
"$tool" pack "$work/v2" "$work/pack2.zip" --previous "$work/pack1.zip" \
    --sign "$work/key.sec" --version 2.5 | tee "$work/pack2.out"
for v in 1 2; do
    (cd "$work/v$v" && zip -qr "$work/info$v.zip" .)
    minisign -S -s "$work/key.sec" -m "$work/info$v.zip" -x "$work/info$v.zip.minisig" \
        -t "timestamp:$((1796724000 + v)) version:2.5" >/dev/null
done

start_nginx
url="http://127.0.0.1:$port/update.zip"

publish() {  # publish ARCHIVE
    cp "$work/$1" "$work/site/update.zip.new" && mv "$work/site/update.zip.new" "$work/site/update.zip"
    cp "$work/$1.minisig" "$work/site/update.zip.minisig"
}
update() {
    (cd "$work/install" && printf '\n' | env DROVAK_HOST=terminal TEMP="$work/temp" \
        XDG_CACHE_HOME="$work/cache" "$work/bin/drovak" "$url -n:2.5 -v:2.4" \
        >/dev/null 2>"$work/stderr")
    grep -q Felicitaciones "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
}

# Prints the bytes nginx sent to update an installation of OLD to NEW.
delta_bytes() {  # delta_bytes OLD NEW
    rm -rf "$work/install" "$work/temp" "$work/cache" && mkdir -p "$work/install" "$work/temp"
    publish "$1"
    update
    publish "$2"
    local mark
    mark=$(log_lines)
    update
    # The installation is version 2, entry by entry (the update extracts flat).
    python3 - "$work/v2" "$work/install" <<'PY' >&2 || exit 1
import os, sys
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        if open(os.path.join(folder, name), 'rb').read() != open(os.path.join(sys.argv[2], name), 'rb').read():
            sys.exit("the update did not install version 2 of " + name)
PY
    sent_since "$mark"
}
pack_sent=$(delta_bytes pack1.zip pack2.zip)
info_sent=$(delta_bytes info1.zip info2.zip)
kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
server_pid=

pack_share=$(ratio "$pack_sent" "$(stat -c %s "$work/pack2.zip")")
info_share=$(ratio "$info_sent" "$(stat -c %s "$work/info2.zip")")
echo "delta, 1,000 files, 10 changed, every file touched:"
echo "  pack --previous: $pack_sent bytes sent, $pack_share of the archive (goal <= 0.03)"
echo "  zip -r:          $info_sent bytes sent, $info_share of the archive"
awk -v speed="$speed" -v size="$size" -v share="$pack_share" \
    'BEGIN { exit !(speed >= 1.0 && size <= 1.02 && share <= 0.03) }'
