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

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COMPORT = 44
kind, job, size, content = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
data = b"\xff" * size if content == "ff" else (bytes(range(256)) * (size // 256 + 1))[:size]
wire = data.replace(b"\xff", b"\xff\xff") if kind == "rfc2217" else data


def answer_of(command, value):
    return bytes([IAC, SB, COMPORT, command + 100]) + value + bytes([IAC, SE])


def negotiate(connection):
    heard = b""
    while bytes([IAC, SB, COMPORT, 5]) not in heard:  # the last setting asked for
        got = connection.recv(65536)
        if not got:
            sys.exit(0)
        heard += got
        if bytes([IAC, WILL, COMPORT]) in heard:
            heard = heard.replace(bytes([IAC, WILL, COMPORT]), b"")
            connection.sendall(bytes([IAC, DO, 0, IAC, WILL, 0, IAC, DO, COMPORT]))
    connection.sendall(answer_of(1, b"\x00\x00\x25\x80") + answer_of(2, b"\x08") + answer_of(3, b"\x01")
                       + answer_of(4, b"\x01") + answer_of(5, b"\x01"))


if kind == "local":
    far, near = os.openpty()
    tty.setraw(near)
    print(os.ttyname(near), flush=True)
    receive = lambda: os.read(far, 1 << 16)
    send = lambda: os.write(far, wire)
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
        view = memoryview(wire)
        while view:
            view = view[os.write(far, view):] if kind == "local" else (send() or view[:0])
    else:
        left = len(wire)
        while left > 0:
            left -= len(receive())
        print("took", flush=True)
