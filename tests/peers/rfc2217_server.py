#!/usr/bin/python3
# An RFC 2217 server made of Debian's pyserial: its PortManager in front of
# its loop:// port, which sends back whatever it is sent. Listens on
# 127.0.0.1 on a free port, prints the port on the first line, serves one
# client, and logs every setting and modem line the client asks for, one a line.
# Given a certificate and its key (rfc2217_server.py CERT KEY), it serves the
# client over TLS.
import logging
import socket
import ssl
import sys
import threading

import serial
import serial.rfc2217

logging.basicConfig(stream=sys.stdout, level=logging.INFO, format="%(message)s")

port = serial.serial_for_url("loop://", timeout=0.05)
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)

client, _ = listener.accept()
client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
if len(sys.argv) == 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    client = context.wrap_socket(client, server_side=True)


class Connection:
    """What PortManager writes its answers to."""

    def write(self, data):
        client.sendall(data)


manager = serial.rfc2217.PortManager(port, Connection(), logger=logging.getLogger("rfc2217"))
running = True


def port_to_client():
    while running:
        data = port.read(port.in_waiting or 1)
        if data:
            client.sendall(b"".join(manager.escape(data)))
        manager.check_modem_lines()


threading.Thread(target=port_to_client, daemon=True).start()
while True:
    data = client.recv(65536)
    if not data:
        break
    port.write(b"".join(manager.filter(data)))
running = False
print("disconnected", flush=True)
