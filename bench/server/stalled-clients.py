#!/usr/bin/env python3
# N clients ask for a whole month each and read nothing; then a new client's getVerbaConsumo is
# timed, three times in a row. The server must already run (its port given).
#   stalled-clients.py PORT N [FROM TO]
import json
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
start = sys.argv[3] if len(sys.argv) > 3 else "2024-03-01T00:00:00"
end = sys.argv[4] if len(sys.argv) > 4 else "2024-03-31T00:00:00"
OPEN = b'{"jsonrpc":"2.0","id":1,"method":"open","params":["Sdx16150.rdmArqPadraoRetorno"]}\n'


def line(sock):
    data = bytearray()
    while not data.endswith(b"\n"):
        chunk = sock.recv(1 << 16)
        if not chunk:
            sys.exit("conexão fechada")
        data += chunk
    return data


params = ["0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T", start, end]
month = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "getArquivo", "params": params}).encode()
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
for i in range(3):
    started = time.monotonic()
    fresh.sendall(b'{"jsonrpc":"2.0","id":3,"method":"getVerbaConsumo","params":[]}\n')
    answer = line(fresh)
    ok = b'"result"' in answer
    print(f"{count} clients reading nothing: getVerbaConsumo {1000 * (time.monotonic() - started):.1f} ms"
          f"{'' if ok else ' ERRO ' + answer[:200].decode(errors='replace')}")
