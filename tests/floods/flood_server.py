#!/usr/bin/env python3
"""A peer that sends without end, on 127.0.0.1: raw TCP, or RFC 2217, in the
clear or over TLS.

usage: flood_server.py raw|rfc2217 TOTAL [CERT KEY]
With a certificate and its key, it speaks TLS.
Sends TOTAL bytes of serial data to its one client as fast as the client
takes them: 4-byte little-endian words counting up from 0, so that any byte
tells where it belongs. Prints its port on the first line, then:
  "held at N"       when the client has taken nothing for half a second,
                    with N bytes of the stream sent or about to be;
  "suspended at N"  when the client asks it to stop (RFC 2217's
                    FLOWCONTROL-SUSPEND), which it honours;
  "resumed"         when the client asks it to go on;
  "done"            when all TOTAL bytes are handed over.
"""
import select
import socket
import ssl
import struct
import sys

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
BINARY, COMPORT = 0, 44
SUSPEND, RESUME = 12, 13
mode, total = sys.argv[1], int(sys.argv[2])
WORDS = 16384


def say(line):
    print(line, flush=True)


def data(offset):
    """The piece of the stream that starts at offset, a multiple of 4."""
    first = offset // 4
    count = min(WORDS, (total - offset + 3) // 4)
    return struct.pack("<%dI" % count, *range(first, first + count))[: total - offset]


def answer_of(command, value):
    return bytes([IAC, SB, COMPORT, command + 100]) + value + bytes([IAC, SE])


class Client:
    def __init__(self, connection):
        self.connection = connection
        self.heard = b""
        self.open = mode == "raw"
        self.suspended = False

    def listen(self):
        try:
            got = self.connection.recv(65536)
        except ssl.SSLWantReadError:
            return
        if not got:
            sys.exit(0)
        self.heard += got
        if mode == "raw":
            return
        if not self.open and bytes([IAC, WILL, COMPORT]) in self.heard:
            self.heard = self.heard.replace(bytes([IAC, WILL, COMPORT]), b"")
            self.connection.sendall(bytes([IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COMPORT]))
        if not self.open and bytes([IAC, SB, COMPORT, 5]) in self.heard:
            self.connection.sendall(answer_of(1, b"\x00\x00\x25\x80") + answer_of(2, b"\x08")
                                    + answer_of(3, b"\x01") + answer_of(4, b"\x01") + answer_of(5, b"\x01"))
            self.heard = b""
            self.open = True
        for command, suspend in ((SUSPEND, True), (RESUME, False)):
            request = bytes([IAC, SB, COMPORT, command, IAC, SE])
            if request in self.heard:
                self.heard = self.heard.replace(request, b"")
                self.connection.sendall(answer_of(command, b""))
                self.suspended = suspend
                say("suspended at %d" % sent if suspend else "resumed")
        self.heard = self.heard[-16:]


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
say(listener.getsockname()[1])
connection, _ = listener.accept()
if len(sys.argv) == 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    connection = context.wrap_socket(connection, server_side=True)
    connection.setblocking(False)
client = Client(connection)
sent = 0
pending = b""
held = False
while True:
    wants_to_send = client.open and not client.suspended and (pending or sent < total)
    readable, writable, _ = select.select([connection], [connection] if wants_to_send else [], [], 0.5)
    if readable or (isinstance(connection, ssl.SSLSocket) and connection.pending()):
        client.listen()
    if not wants_to_send:
        continue
    if not writable:
        if not readable and not held:
            say("held at %d" % sent)
            held = True
        continue
    held = False
    if not pending:
        piece = data(sent)
        sent += len(piece)
        pending = piece.replace(b"\xff", b"\xff\xff") if mode == "rfc2217" else piece
        if sent >= total:
            say("done")
    try:
        taken = connection.send(pending)
    except (ssl.SSLWantWriteError, ssl.SSLWantReadError):
        taken = 0
    pending = pending[taken:]
