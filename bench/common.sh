# Shared by the benchmark scripts (sourced, not run): a work folder removed on exit together
# with a server the script may start (its pid in server_pid), and the timing helpers.

# The project's root; BUILD_DIR, the script's first argument (default build/release); ROUNDS, its
# second (default the script's default_rounds, else 3); the drovak-tool built there.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
rounds=${2:-${default_rounds:-3}}
tool=$build/src/drovak-tool

# Exits with status 2 when one of the programs is missing.
require() {
    for program in "$@"; do
        command -v "$program" >/dev/null || { echo "missing $program" >&2; exit 2; }
    done
}

# BENCH_TMP picks the file system the work happens on (a script may default it to tmpfs).
work=$(mktemp -d -p "${BENCH_TMP:-${TMPDIR:-/tmp}}")
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Runs the command with its output discarded and prints its wall-clock seconds; a failing
# command shows its stderr and ends the benchmark.
seconds() {
    /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    cat "$work/time"
}

# The median of the numbers on stdin, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One timed run in $work, after removing the out.zip an earlier run wrote there: prints its
# wall-clock seconds and leaves the moment it ended (date +%s.%N) in $work/end; a failing
# command shows its stderr and ends the benchmark.
measure() {
    local start end
    rm -f "$work/out.zip"
    start=$(date +%s.%N)
    (cd "$work" && "$@" >/dev/null 2>"$work/stderr") || { cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end" >"$work/end"
    awk -v end="$end" -v start="$start" 'BEGIN { print end - start }'
}

# Starts Debian's nginx on a free loopback port, serving $work/site; the first argument goes into
# its server block (a rate limit, locations). Returns once it answers, with `port` and
# `server_pid` set. Its access log has a line "STATUS BYTES_SENT "REQUEST" "RANGE" MSEC SECONDS" a
# request: MSEC is when nginx finished sending the response (Unix seconds to the millisecond),
# SECONDS how long the request took from its first byte read ($request_time).
start_nginx() {
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    local n=$work/nginx
    mkdir -p "$n"
    cat >"$n/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $n/nginx.pid; error_log $n/error.log;
events { worker_connections 64; }
http {
  log_format bench '\$status \$bytes_sent "\$request" "\$http_range" \$msec \$request_time';
  access_log $n/access.log bench;
  client_body_temp_path $n/body; proxy_temp_path $n/proxy; fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi; scgi_temp_path $n/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port; root $work/site;
    ${1:-}
  }
}
CONF
    nginx -p "$n" -c "$n/nginx.conf" -e "$n/error.log" &
    server_pid=$!
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
}
# The lines of nginx's access log so far, and the bytes it sent after line $1.
log_lines() { wc -l <"$work/nginx/access.log" 2>/dev/null || echo 0; }
sent_since() { tail -n +"$(($1 + 1))" "$work/nginx/access.log" | awk '{ s += $2 } END { print s + 0 }'; }
