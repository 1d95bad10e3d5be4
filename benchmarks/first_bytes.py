#!/usr/bin/python3
"""When a device server's first bytes reach a client that asks nothing of it
but the first word of RFC 2217, in the clear or over TLS (CA given): the
server's own part of an open, with no client's logic in it. Prints
"<kind>_first_ms=<ms>", the median of RUNS.

usage: first_bytes.py PORT RUNS [CA]
"""
import socket
import ssl
import statistics
import sys
import time

port, runs = int(sys.argv[1]), int(sys.argv[2])
ca = sys.argv[3] if len(sys.argv) > 3 else None
took = []
for _ in range(runs):
    start = time.monotonic()
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if ca:
        context = ssl.create_default_context(cafile=ca)
        connection = context.wrap_socket(connection, server_hostname="127.0.0.1")
    connection.sendall(bytes([255, 251, 44]))  # IAC WILL COM-PORT-OPTION
    connection.recv(100)
    took.append((time.monotonic() - start) * 1000)
    connection.close()
    time.sleep(0.3)  # the server lets the last client go
print(f"{'tls' if ca else 'clear'}_first_ms={statistics.median(took):.1f}")
