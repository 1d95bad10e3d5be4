#!/usr/bin/python3
"""A peer for the TLS benchmark: a raw TCP port on 127.0.0.1, over TLS unless
CERT is "-". Prints its port, serves one client, and moves SIZE bytes at a
time at full speed:
  sink    reads SIZE bytes, then answers one byte, "D", over and over
  source  sends SIZE bytes for each byte it is sent

usage: tls_peer.py CERT KEY sink|source SIZE
"""
import socket
import ssl
import sys

certificate, key, mode, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
client, _ = listener.accept()
client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
if certificate != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    client = context.wrap_socket(client, server_side=True)

block = bytes((i * 7 + 1) & 0xFF for i in range(size))
try:
    while True:
        if mode == "sink":
            left = size
            while left > 0:
                data = client.recv(min(left, 1 << 20))
                if not data:
                    raise EOFError
                left -= len(data)
            client.sendall(b"D")
        else:
            if not client.recv(1):
                raise EOFError
            client.sendall(block)
except (EOFError, OSError):
    pass
