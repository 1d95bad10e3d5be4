"""The server's side of an RFC 2217 open, for the test peers written in
Python: agreeing the options and the settings a client asks for."""
import sys

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COMPORT = 44


def answer_of(command, value):
    return bytes([IAC, SB, COMPORT, command + 100]) + value + bytes([IAC, SE])


def negotiate(connection):
    """Agrees what the client asks, as a server that speaks RFC 2217 does,
    and returns once the port is set up; ends the peer if the client goes."""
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
