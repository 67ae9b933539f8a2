#!/usr/bin/env python3
# One whole-month getArquivo from a raw socket, read to its end: the process that
# bench/server/slices-side-by-side.sh times.
#   getarquivo.py PORT [FROM TO]
import json
import socket
import sys

port = int(sys.argv[1])
start = sys.argv[2] if len(sys.argv) > 2 else "2024-03-01T00:00:00"
end = sys.argv[3] if len(sys.argv) > 3 else "2024-03-31T00:00:00"


def answer(sock):
    size = 0
    while True:
        data = sock.recv(1 << 20)
        if not data:
            sys.exit("conexão fechada antes do fim da resposta")
        size += len(data)
        if data.endswith(b"\n"):
            return size, data


sock = socket.create_connection(("127.0.0.1", port))
sock.sendall(b'{"jsonrpc":"2.0","id":1,"method":"open","params":["Sdx16150.rdmArqPadraoRetorno"]}\n')
answer(sock)
params = ["0001", "", "T", "", "T", "", "T", "", "T", "", "T", "", "T", start, end]
sock.sendall(json.dumps({"jsonrpc": "2.0", "id": 2, "method": "getArquivo",
                         "params": params}).encode() + b"\n")
size, last = answer(sock)
if b'"error"' in last[-400:] and size < 1000:
    sys.exit(last.decode(errors="replace"))
