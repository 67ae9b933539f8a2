#!/usr/bin/env python3
# N clients ask for a whole month each and read nothing; then a new client's getVerbaConsumo is
# timed, three times in a row, or with --arquivo DAY its getArquivo of that one day (once: the
# server may cut the stalled clients meanwhile). The server must already run (its port given).
#   stalled-clients.py [--arquivo YYYY-MM-DD] PORT N [FROM TO]
import json
import socket
import sys
import time

args = sys.argv[1:]
day = None
if args and args[0] == "--arquivo":
    day, args = args[1], args[2:]
port, count = int(args[0]), int(args[1])
start = args[2] if len(args) > 2 else "2024-03-01T00:00:00"
end = args[3] if len(args) > 3 else "2024-03-31T00:00:00"
OPEN = b'{"jsonrpc":"2.0","id":1,"method":"open","params":["Sdx16150.rdmArqPadraoRetorno"]}\n'


def line(sock):
    data = bytearray()
    while not data.endswith(b"\n"):
        chunk = sock.recv(1 << 16)
        if not chunk:
            sys.exit("conexão fechada")
        data += chunk
    return data


def arquivo(first, last, id):
    params = ["0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T", first, last]
    return json.dumps({"jsonrpc": "2.0", "id": id, "method": "getArquivo", "params": params}).encode()


month = arquivo(start, end, 2)
stalled = []
for _ in range(count):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(OPEN)
    line(sock)
    sock.sendall(month + b"\n")
    stalled.append(sock)
time.sleep(2)  # the answers start and fill what lies between them and their clients
fresh = socket.create_connection(("127.0.0.1", port))
fresh.sendall(OPEN)
line(fresh)
if day:
    started = time.monotonic()
    fresh.sendall(arquivo(day + "T00:00:00", day + "T00:00:00", 3) + b"\n")
    answer = line(fresh)
    ok = b'"result"' in answer
    print(f"{count} clients reading nothing: getArquivo of {day} {1000 * (time.monotonic() - started):.0f} ms"
          f"{'' if ok else ' ERRO ' + answer[:200].decode(errors='replace')}")
    sys.exit(0)
for i in range(3):
    started = time.monotonic()
    fresh.sendall(b'{"jsonrpc":"2.0","id":3,"method":"getVerbaConsumo","params":[]}\n')
    answer = line(fresh)
    ok = b'"result"' in answer
    print(f"{count} clients reading nothing: getVerbaConsumo {1000 * (time.monotonic() - started):.1f} ms"
          f"{'' if ok else ' ERRO ' + answer[:200].decode(errors='replace')}")
