#!/usr/bin/env bash
# The text run against its floor, in one session: the server on an SQLite month, then RUNS
# rounds of, in turn, one unattended text run of the host (into a fresh folder, after a sync),
# the same getArquivo read whole from a raw socket (the call alone), and cp + sync of the two
# files that run wrote; the medians and the run over the larger of the other two.
#   bench/server/text-run-against-call.sh DB OUT [RUNS] [BUILD] [OTHER-BUILD]
# DB: made by `sdx-demodata --sqlite DB --branches 1 --sale-lines 1000000 --from 2026-11-01
# --to 2026-11-30`; OUT: a scratch folder (it takes two runs' files at a time); RUNS (default
# 5); BUILD (default build). With OTHER-BUILD, each round also makes a text run with that
# build's host and module against the same server, for a before/after pair.
set -euo pipefail
db=$(realpath "$1")
out=$2
runs=${3:-5}
build=$(realpath "${4:-build}")
other=${5:+$(realpath "$5")}
mkdir -p "$out"
out=$(realpath "$out")
server_pid=
cleanup() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

"$build"/bin/sdx16150-server --listen 127.0.0.1:0 --db "$db" >"$out/server.out" 2>"$out/server.log" &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start" >&2; exit 1; }

config() { # build ini
  cat >"$2" <<INI
[database]
engine=sqlite
file=$db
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
path=$1/lib
INI
}
config "$build" "$out/host.ini"
[ -z "$other" ] || config "$other" "$out/other.ini"

cat >"$out/call.py" <<'PY'
import json, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
def call(i, method, params):
    s.sendall(json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}).encode() + b"\n")
    while True:
        chunk = s.recv(1 << 20)
        if not chunk: raise SystemExit("connection closed")
        if chunk.endswith(b"\n"): return
call(0, "open", ["Sdx16150.rdmArqPadraoRetorno"])
call(1, "getArquivo", ["0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T",
                       "2026-11-01T00:00:00", "2026-11-30T00:00:00"])
PY

seconds() { /usr/bin/time -f %e -o "$out/time" "$@" >/dev/null 2>&1; cat "$out/time"; }
textRun() { # build ini
  rm -rf "$out/files" "$out/copies" && mkdir -p "$out/files" "$out/copies" && sync
  seconds "$1"/bin/sdx-host --batch --config "$2" --filial 0001 --de 01/11/2026 \
    --ate 30/11/2026 --dir "$out/files/" --tipo texto
}
: >"$out/rounds"
for round in $(seq 1 "$runs"); do
  before=-
  [ -z "$other" ] || before=$(textRun "$other" "$out/other.ini")
  run=$(textRun "$build" "$out/host.ini")
  call=$(seconds python3 "$out/call.py" "$port")
  copy=$(seconds sh -c "cp '$out'/files/*.txt '$out/copies/' && sync '$out'/copies/*.txt")
  echo "round $round: text run $run s (other build $before s), call alone $call s, cp + sync $copy s" |
    tee -a "$out/rounds"
done
python3 - "$out/rounds" <<'PY'
import re, statistics, sys
rows = [re.findall(r"([0-9.]+|-) s", line) for line in open(sys.argv[1])]
run, other, call, copy = ([float(r[i]) for r in rows if r[i] != "-"] for i in range(4))
med = statistics.median
floor = max(med(call), med(copy))
print(f"medians: text run {med(run):.2f} s, call alone {med(call):.2f} s, cp + sync {med(copy):.2f} s;"
      f" text run over the larger {med(run) / floor:.2f}")
if other: print(f"other build's text run {med(other):.2f} s: this build over it {med(run) / med(other):.2f}")
PY
