#!/usr/bin/env python3
"""The Linux side of the tests that run under wine: what a Windows test
cannot do from inside wine, done on its behalf, on 127.0.0.1 only.

usage: linuxside.py WINEPREFIX PORTS_LOG
Prints its port on the first line. Each connection holds one thing, which
ends with the connection. It takes one command a line and answers one line:
  com            a pseudo-terminal of its own, mapped in the prefix as the
                 first COM port from COM20 on that is free: "ok COMN". The
                 connection then plays the device at the terminal's far end:
    send HEX       writes the bytes: "ok"
    taken MS       waits until the program has taken in all that was sent:
                   "ok", or "no" after MS milliseconds
    arrived MS     waits until some of it waits at the program's end: "ok"/"no"
    receive N MS   reads until N bytes came or MS passed: "data HEX"
    stream         sends every byte value without end, as fast as it is
                   taken, until the next command: "ok"
    hangup         the device goes away: "ok"
  peer NAME ARG... one of the tests' own peers (NAME in PEERS below), started
                 with its arguments: "ok FIRST-LINE-IT-PRINTED"
Every COM port it maps is logged to PORTS_LOG as "comN PATH", so that the
run can check that the prefix maps nothing else.
"""
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = {
    "state_peer": [sys.executable, os.path.join(TESTS, "states", "state_peer.py")],
    "rfc2217_server": [sys.executable, os.path.join(TESTS, "peers", "rfc2217_server.py")],
    "tls_peer": [sys.executable, os.path.join(TESTS, "tls", "tls_peer.py")],
    "tls_certificates": [sys.executable, os.path.join(TESTS, "tls", "tls_certificates.py")],
}
prefix, ports_log = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()
PIECE = bytes(range(256)) * 256


class Terminal:
    def __init__(self):
        with log_lock:
            number = next(n for n in range(20, 256)
                          if not os.path.lexists(os.path.join(prefix, "dosdevices", "com%d" % n)))
            self.name = "COM%d" % number
            self.link = os.path.join(prefix, "dosdevices", "com%d" % number)
            self.map()

    def map(self):
        self.master, slave = os.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(slave)
        # The program's end, kept open and never read, so that what waits
        # there can be counted; raw, as the near end.
        self.device_end = slave
        tty.setraw(slave)
        os.set_blocking(self.master, False)
        with open(ports_log, "a") as log:
            log.write("%s %s\n" % (os.path.basename(self.link), self.path))
        os.symlink(self.path, self.link)
        self.streaming = None

    def waiting(self):
        return struct.unpack("i", fcntl.ioctl(self.device_end, termios.FIONREAD, b"\0\0\0\0"))[0]

    def send(self, data):
        while data:
            select.select([], [self.master], [], 1)
            try:
                data = data[os.write(self.master, data):]
            except BlockingIOError:
                pass

    def taken(self, ms):
        deadline = time.monotonic() + ms / 1000
        while time.monotonic() < deadline:
            if self.waiting() == 0 and not select.select([self.device_end], [], [], 0.02)[0]:
                return True
            time.sleep(0.005)
        return False

    def arrived(self, ms):
        return bool(select.select([self.device_end], [], [], ms / 1000)[0])

    def receive(self, count, ms):
        got = b""
        deadline = time.monotonic() + ms / 1000
        while len(got) < count and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    got += os.read(self.master, 65536)
                except (BlockingIOError, OSError):
                    pass
        return got

    def stream(self):
        stop = threading.Event()

        def run():
            pending = PIECE
            while not stop.is_set():
                if select.select([], [self.master], [], 0.1)[1]:
                    try:
                        pending = pending[os.write(self.master, pending):] or PIECE
                    except (BlockingIOError, OSError):
                        pass
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        self.streaming = (stop, thread)

    def stop_streaming(self):
        if self.streaming:
            self.streaming[0].set()
            self.streaming[1].join()
            self.streaming = None

    def hang_up(self):
        self.stop_streaming()
        for fd in (self.master, self.device_end):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.device_end = -1

    def close(self):
        self.hang_up()
        if os.path.islink(self.link) and os.readlink(self.link) == self.path:
            os.unlink(self.link)


def serve(connection):
    held = []
    reader = connection.makefile("rb")

    def answer(line):
        connection.sendall(line.encode() + b"\n")

    try:
        for raw in reader:
            words = raw.decode().split()
            if not words:
                continue
            command, rest = words[0], words[1:]
            terminal = next((h for h in held if isinstance(h, Terminal)), None)
            if terminal:
                terminal.stop_streaming()
            if command == "com":
                held.append(Terminal())
                answer("ok " + held[-1].name)
            elif command == "send":
                terminal.send(bytes.fromhex(rest[0]) if rest else b"")
                answer("ok")
            elif command == "taken":
                answer("ok" if terminal.taken(int(rest[0])) else "no")
            elif command == "arrived":
                answer("ok" if terminal.arrived(int(rest[0])) else "no")
            elif command == "receive":
                answer("data " + terminal.receive(int(rest[0]), int(rest[1])).hex())
            elif command == "stream":
                terminal.stream()
                answer("ok")
            elif command == "hangup":
                terminal.hang_up()
                answer("ok")
            elif command == "peer" and rest and rest[0] in PEERS:
                process = subprocess.Popen(PEERS[rest[0]] + rest[1:], stdout=subprocess.PIPE,
                                           start_new_session=True)
                held.append(process)
                answer("ok " + process.stdout.readline().decode().strip())
            else:
                answer("refused " + command)
    except (ValueError, OSError, IndexError, AttributeError) as error:
        try:
            answer("refused %s" % error)
        except OSError:
            pass
    finally:
        for thing in held:
            if isinstance(thing, Terminal):
                thing.close()
            else:
                os.killpg(thing.pid, signal.SIGKILL)
                thing.wait()
        connection.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
