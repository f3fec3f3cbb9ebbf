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
