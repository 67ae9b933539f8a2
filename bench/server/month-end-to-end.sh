#!/usr/bin/env bash
# The large month end to end, in one session: the server on an SQLite month, one unattended
# text run of the host under /usr/bin/time -v, sqlite3 -csv of the full analytic join over the
# same rows, then the server's memory over N whole-month calls.
#   bench/server/month-end-to-end.sh DB OUT [CALLS] [BUILD]
# DB: made by `sdx-demodata --sqlite DB --branches 1 --sale-lines 1000000 --from 2026-11-01
# --to 2026-11-30`; OUT: a scratch folder; CALLS (default 20); BUILD (default build).
# SDX_BENCH_SERVER_DB: the server's --db instead of DB, a PostgreSQL connection made with the
# same sdx-demodata options (the host still reads its lists from DB); the anchor is then
# psql's \copy of the same join.
set -euo pipefail
db=$1
out=$2
calls=${3:-20}
build=${4:-build}
tools=$(dirname "$0")/../../build # sdx-bench-server, for the join script
mkdir -p "$out"
server_pid=
cleanup() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

server_db=${SDX_BENCH_SERVER_DB:-$db}
"$build"/bin/sdx16150-server --listen 127.0.0.1:0 --db "$server_db" >"$out/server.out" 2>"$out/server.log" &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start" >&2; exit 1; }

cat >"$out/sdx-host.ini" <<INI
[database]
engine=sqlite
file=$(realpath "$db")
[branch]
code=0001
fixed=false
[server]
host=127.0.0.1
port=$port
[pictures]
product=99.99.999
company=99.999.999/9999-99
person=999.999.999-99
[module]
path=$(realpath "$build/lib")
INI

rm -rf "$out/files" && mkdir -p "$out/files"
sync
/usr/bin/time -v "$build"/bin/sdx-host --batch --config "$out/sdx-host.ini" --filial 0001 \
  --de 01/11/2026 --ate 30/11/2026 --dir "$out/files" --tipo texto >"$out/host.out" 2>"$out/host.time"
echo "host text run: $(grep -E 'Elapsed' "$out/host.time" | sed 's/.*: //') wall," \
  "$(grep -E 'Maximum resident' "$out/host.time" | sed 's/.*: //') KiB peak"
cat "$out/host.out"
ls -l "$out/files"

if [ -n "${SDX_BENCH_SERVER_DB:-}" ]; then
  "$tools"/bin/sdx-bench-server --print-pg-join 2026-11-01,2026-11-30 >"$out/join.psql"
  /usr/bin/time -f "%e s wall, %M KiB peak" psql -X -q -d "$SDX_BENCH_SERVER_DB" -f "$out/join.psql" \
    >/dev/null 2>"$out/psql.time" || true
  echo "psql \\copy full join: $(tail -1 "$out/psql.time")"
else
  "$tools"/bin/sdx-bench-server --print-sqlite-join 2026-11-01,2026-11-30 >"$out/join.sql"
  /usr/bin/time -f "%e s wall, %M KiB peak" sqlite3 -csv "$db" <"$out/join.sql" >/dev/null 2>"$out/sqlite.time" || true
  echo "sqlite3 -csv full join: $(tail -1 "$out/sqlite.time")"
fi

python3 - "$port" "$server_pid" "$calls" <<'PY'
import json, socket, sys, time
port, pid, calls = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def rss():
    d = {}
    for line in open(f"/proc/{pid}/status"):
        k, v = line.split(":", 1)
        d[k] = int(v.split()[0]) if v.strip().endswith("kB") else 0
    return d["VmRSS"] // 1024, d["VmHWM"] // 1024
s = socket.create_connection(("127.0.0.1", port))
buf = bytearray()
def call(i, method, params):
    s.sendall(json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}).encode() + b"\n")
    size = 0
    while True:
        chunk = s.recv(1 << 20)
        if not chunk: raise SystemExit("connection closed")
        size += len(chunk)
        if chunk.endswith(b"\n"): return size
call(0, "open", ["Sdx16150.rdmArqPadraoRetorno"])
params = ["0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T",
          "2026-11-01T00:00:00", "2026-11-30T00:00:00"]
first = None
seconds = []
for i in range(1, calls + 1):
    started = time.monotonic()
    size = call(i, "getArquivo", params)
    seconds.append(time.monotonic() - started)
    now, peak = rss()
    if i == 1: first = (now, peak)
    if i in (1, 2, 5, 10, 15, 20) or i == calls:
        print(f"server after call {i}: {now} MiB resident, {peak} MiB peak ({size} bytes)")
print(f"server peak after {calls} calls over after the first: {peak / first[1]:.2f}, "
      f"resident {now / first[0]:.2f}")
seconds.sort()
print(f"getArquivo read whole from a raw socket (query + transfer): median {seconds[len(seconds) // 2]:.2f} s")
PY
