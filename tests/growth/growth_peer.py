#!/usr/bin/env python3
"""The far end of one path for the growth check, in a process of its own so
that counting the program's work leaves it out.

usage: growth_peer.py local|rfc2217 take|send SIZE data|ff
Prints where the program finds it: a pseudo-terminal's path, or a port on
127.0.0.1 that speaks RFC 2217. Then, for each line "go" on its input:
  take  reads SIZE bytes of serial data and says "took";
  send  sends SIZE bytes of serial data.
The data is every byte value in turn, or 0xFF only; RFC 2217 doubles 0xFF
on the wire.
"""
import os
import socket
import sys
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from rfc2217_agreement import negotiate  # noqa: E402

kind, job, size, content = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
data = b"\xff" * size if content == "ff" else (bytes(range(256)) * (size // 256 + 1))[:size]
wire = data.replace(b"\xff", b"\xff\xff") if kind == "rfc2217" else data


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


if kind == "local":
    far, near = os.openpty()
    tty.setraw(near)
    print(os.ttyname(near), flush=True)
    receive = lambda: os.read(far, 1 << 16)
    send = lambda: write_all(far, wire)
else:
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    connection, _ = listener.accept()
    negotiate(connection)
    receive = lambda: connection.recv(1 << 16)
    send = lambda: connection.sendall(wire)

for line in sys.stdin:
    if job == "send":
        send()
    else:
        left = len(wire)
        while left > 0:
            left -= len(receive())
        print("took", flush=True)
