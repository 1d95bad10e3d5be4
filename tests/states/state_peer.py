#!/usr/bin/env python3
"""A network serial port in one state, on 127.0.0.1, for the tests that
count what the program costs in each state.

usage: state_peer.py raw|rfc2217 silent|stream|deaf|mute|leave [CERT KEY]
With a certificate and its key, it speaks TLS (and, mute, takes part in no
handshake).
Prints its port on the first line and nothing after it, so that it never
wakes the program that reads its output. To its one client it is:
  silent  a port that opens and never sends;
  stream  a device that sends without end, as fast as it is taken (and, over
          RFC 2217, stops and goes on when asked);
  deaf    a port that opens and then reads nothing more;
  mute    a server that accepts and never answers, so that an RFC 2217 open
          waits on it;
  leave   a port that opens and goes away a moment later.
"""
import os
import select
import socket
import ssl
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from rfc2217_agreement import COMPORT, IAC, SB, SE, answer_of, negotiate  # noqa: E402

SUSPEND, RESUME = 12, 13
protocol, behaviour = sys.argv[1], sys.argv[2]
# Every byte value, with RFC 2217's 0xFF doubled on the wire.
PIECE = bytes(range(256)) * 256
WIRE = PIECE.replace(b"\xff", b"\xff\xff") if protocol == "rfc2217" else PIECE


def stream(connection):
    suspended = False
    pending = WIRE
    heard = b""
    tls = isinstance(connection, ssl.SSLSocket)
    connection.setblocking(False)
    while True:
        buffered = tls and connection.pending()
        readable, writable, _ = select.select([connection], [] if suspended else [connection], [],
                                              0 if buffered else None)
        if readable or buffered:
            try:
                got = connection.recv(65536)
            except ssl.SSLWantReadError:
                got = None
            if got == b"":
                return
            heard = (heard + (got or b""))[-64:]
            for command, suspend in ((SUSPEND, True), (RESUME, False)):
                request = bytes([IAC, SB, COMPORT, command, IAC, SE])
                if request in heard:
                    heard = heard.replace(request, b"")
                    connection.sendall(answer_of(command, b""))
                    suspended = suspend
        if writable and not suspended:
            try:
                pending = pending[connection.send(pending):] or WIRE
            except (ssl.SSLWantWriteError, ssl.SSLWantReadError):
                pass


def drain(connection):
    while connection.recv(65536):
        pass


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
if behaviour == "mute":
    time.sleep(3600)
if len(sys.argv) == 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    connection = context.wrap_socket(connection, server_side=True)
if protocol == "rfc2217":
    negotiate(connection)
if behaviour == "stream":
    stream(connection)
elif behaviour == "silent":
    drain(connection)
elif behaviour == "deaf":
    time.sleep(3600)
elif behaviour == "leave":
    time.sleep(0.3)
    connection.close()
    time.sleep(3600)
