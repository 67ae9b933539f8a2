#!/usr/bin/env bash
# The same whole-month getArquivo from two servers on one database, in turn (farm-bench --vs):
# A with the given options (default: the server's own slicing), B with --slice-connections 0.
#   slices-side-by-side.sh DB BUILD [RUNS] [-- A's server options]
# DB is --db's text; with SDX_BENCH_LOAD=N, stress-ng --cpu N runs beside it.
set -euo pipefail
db=$1; build=$2; runs=${3:-5}; shift 3 || shift $#
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$out"; }
trap cleanup EXIT
# Not in a subshell, so that the server's pid stays in pids for the cleanup.
start() { # NAME OPTIONS...
  local name=$1; shift
  "$build/bin/sdx16150-server" --db "$db" --listen 127.0.0.1:0 "$@" >"$out/$name.out" 2>"$out/$name.err" &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$out/$name.out" 2>/dev/null && break; sleep 0.1; done
}
port_of() { grep -o '[0-9]*$' "$out/$1.out"; }
start sliced "$@"
start alone --slice-connections 0
a=$(port_of sliced)
b=$(port_of alone)
if [ -n "${SDX_BENCH_LOAD:-}" ]; then
  stress-ng --cpu "$SDX_BENCH_LOAD" --timeout 600 >/dev/null 2>&1 &
  pids+=($!)
  sleep 2
fi
farm-bench -n "$runs" --timeout 600 --vs "python3 $here/getarquivo.py $b" -- python3 "$here/getarquivo.py" "$a"
