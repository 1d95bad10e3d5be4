#!/usr/bin/python3
# A server that does what a device server over TLS should not, for the
# client to tell it as what it is. Listens on 127.0.0.1 on a free port,
# prints the port on the first line, and serves one client:
#   tls_peer.py stall              takes the connection, and never answers
#   tls_peer.py cleartext          a Telnet server in the clear: negotiates at once
#   tls_peer.py garbage CERT KEY   completes the handshake, then writes bytes outside TLS
#   tls_peer.py alert CERT KEY CA  asks for a client certificate from CA, and
#                                  answers any other with an alert
#   tls_peer.py closes CERT KEY    sends a line, then ends TLS (close-notify) and the connection
#   tls_peer.py breaks CERT KEY    sends a line, then bytes outside TLS
#   tls_peer.py tlsonly CERT KEY   TLS, to a client that speaks in the clear
# Then it prints what it read in the clear, if anything, as hex ("read: ...").
import socket
import ssl
import sys
import time

mode = sys.argv[1]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
client, _ = listener.accept()


def tls_server(certificate, key, ca=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    if ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(ca)
    return context.wrap_socket(client, server_side=True, do_handshake_on_connect=False)


def handshake(session):
    try:
        session.do_handshake()
        return True
    except (ssl.SSLError, OSError) as error:
        print("handshake failed:", error, flush=True)
        return False


if mode == "stall":
    time.sleep(30)
elif mode == "cleartext":
    IAC, WILL, DO = 255, 251, 253
    client.sendall(bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, DO, 44]))
    time.sleep(30)
elif mode == "garbage":
    session = tls_server(sys.argv[2], sys.argv[3])
    if handshake(session):
        client_fd = session.fileno()
        socket.socket(fileno=socket.dup(client_fd)).sendall(b"\x17\x03\x03\x00\x10not a TLS record")
        time.sleep(30)
elif mode == "alert":
    session = tls_server(sys.argv[2], sys.argv[3], sys.argv[4])
    if handshake(session):
        try:
            session.recv(1)  # TLS 1.3 checks the client's certificate here
        except (ssl.SSLError, OSError) as error:
            print("refused:", error, flush=True)
    time.sleep(2)
elif mode in ("closes", "breaks"):
    session = tls_server(sys.argv[2], sys.argv[3])
    if handshake(session):
        time.sleep(1)  # past the client's look for a server that turns it away
        session.sendall(b"last words\r\n")
        time.sleep(0.5)
        if mode == "closes":
            # The close-notify goes at once; a client that does not answer
            # it is not waited for long.
            session.settimeout(1)
            try:
                session.unwrap().close()
            except (ssl.SSLError, OSError):
                session.close()
        else:
            socket.socket(fileno=socket.dup(session.fileno())).sendall(b"\x17\x03\x03\x00\x10not a TLS record")
        time.sleep(30)
elif mode == "tlsonly":
    session = tls_server(sys.argv[2], sys.argv[3])
    handshake(session)
    time.sleep(2)
