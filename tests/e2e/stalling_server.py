#!/usr/bin/env python3
"""An RFC 2217 server on 127.0.0.1 that keeps its client waiting.

usage: stalling_server.py MODE, with MODE one of
  silent     accepts, and never says a word;
  slow       answers the Telnet options one byte a second;
  no-dtr     opens the port, then never confirms DTR.
Prints its port on the first line, then what the client got to, a line each
("connected", "open", "asked for DTR"). Serves one client at a time until killed.
"""
import socket
import sys
import time

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
BINARY, COMPORT = 0, 44
mode = sys.argv[1]


def say(line):
    print(line, flush=True)


def answer_of(command, value):
    return bytes([IAC, SB, COMPORT, command + 100]) + value + bytes([IAC, SE])


def serve(client):
    say("connected")
    if mode == "silent":
        while client.recv(4096):
            pass
        return
    options = bytes([IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COMPORT])
    client.recv(4096)
    if mode == "slow":
        for byte in options:
            client.sendall(bytes([byte]))
            time.sleep(1)
        return
    client.sendall(options)
    asked = b""
    while bytes([IAC, SB, COMPORT, 5]) not in asked:
        got = client.recv(4096)
        if not got:
            return
        asked += got
    # 9600 8N1, no flow control; the modem lines asked with them are never confirmed.
    client.sendall(answer_of(1, b"\x00\x00\x25\x80") + answer_of(2, b"\x08") + answer_of(3, b"\x01")
                   + answer_of(4, b"\x01") + answer_of(5, b"\x01"))
    say("open")
    while True:
        got = client.recv(4096)
        if not got:
            return
        if bytes([IAC, SB, COMPORT, 5, 8]) in got:
            say("asked for DTR")


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
say(listener.getsockname()[1])
while True:
    connection, _ = listener.accept()
    try:
        serve(connection)
    except OSError:
        pass
    connection.close()
