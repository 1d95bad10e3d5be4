#!/usr/bin/env python3
"""A USB serial chip, played from the device side: a WCH CH340, a Silicon
Labs CP2102 or a Prolific PL2303TA, made a USB gadget on dummy_hcd's device
controller through configfs and FunctionFS, so that its own Linux driver
(ch341, cp210x, pl2303) drives it as it would the real chip. It answers each
request as the chip does, as far as the driver asks (the requests are the
driver's, from Debian's linux source package), joins its TX pin to its RX
pin, as a loopback plug would, so that every byte it is sent comes back, and
records what the driver told it, a line each, in RECORD:

    request c0 5f 0000 0000 2     every vendor or class request, raw
    line 9600 8N1                 the line settings it was given: rate, frame
    lines DTR=1 RTS=0             the modem lines, each time they are set
    data flows                    the first bytes in since it was configured
    data 65558                    and all that came in, when the host let go
    slowest answer 3.1 ms         as it is pulled out: the longest a request
                                  waited on the chip, from its setup read to
                                  the chip's answer, by the guest's clock

usage: usbchip.py ch340|cp2102|pl2303 RECORD

It plugs the chip in as it starts (the gadget bound to the controller) and
pulls it out when it is ended (SIGTERM: the gadget unbound).

FunctionFS rather than gadgetfs: gadgetfs takes in a request's data itself,
and on dummy_hcd the host then counts the request done and sends the next
before the chip has read it; FunctionFS takes in the data only when the chip
reads it, as a chip's own firmware would, so the host waits for each answer.
"""
import errno
import os
import signal
import struct
import sys
import threading
import time
from pathlib import Path

GADGET = Path("/sys/kernel/config/usb_gadget/dovirar-chip")
FUNCTION = "ffs.chip"
MOUNTED = Path("/dev/usb-ffs/chip")
CONTROLLER = "dummy_udc.0"
# FunctionFS: what it is told of the function, and what it says on ep0.
DESCRIPTORS_V2, STRINGS = 3, 2
HAS_FULL_SPEED, HAS_HIGH_SPEED, ALL_CONTROL_REQUESTS = 1, 2, 64
EVENT = struct.Struct("<8sB3x")
ENABLE, SETUP = 2, 4
# The endpoints a chip may have: their direction and their kind.
BULK_IN, BULK_OUT, INTERRUPT_IN = (0x80, 2), (0x00, 2), (0x80, 3)
# dummy_hcd runs at high speed, where a bulk endpoint's packets are 512 bytes.
HIGH_SPEED_BULK = 512


class Record:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def say(self, line):
        with self.lock:
            self.file.write(line + "\n")

    def modem_lines(self, dtr, rts):
        self.say(f"lines DTR={int(bool(dtr))} RTS={int(bool(rts))}")


def frame(data_bits, parity, stop_bits):
    return f"{data_bits}{parity}{stop_bits}"


class Ch340:
    """The CH340G: registers written and read two at a time, the rate as a
    prescaler and divisor of 48 MHz, the modem lines inverted."""
    ids = (0x1A86, 0x7523, 0x0264, 0xFF)
    strings = {2: "USB Serial"}
    string_indexes = (0, 2, 0)
    interface = (0xFF, 0x01, 0x02)
    endpoints = (BULK_IN, BULK_OUT, INTERRUPT_IN)
    VERSION = 0x31

    def __init__(self, record):
        self.record = record
        # The modem status (0x06, 0x07) reads all lines inactive, high.
        self.registers = {0x06: 0xFF, 0x07: 0xEE}

    def answer(self, kind, request, value, index, length, data):
        if kind == 0xC0 and request == 0x5F:  # the chip's version
            return bytes([self.VERSION, 0x00])
        if kind == 0x40 and request == 0xA1:  # start the UART
            return b""
        if kind == 0x40 and request == 0x9A:  # two registers written
            self.registers[value & 0xFF] = index & 0xFF
            self.registers[value >> 8] = index >> 8
            if {value & 0xFF, value >> 8} & {0x12, 0x13, 0x18}:
                self.say_line()
            return b""
        if kind == 0xC0 and request == 0x95:  # two registers read
            return bytes([self.registers.get(value & 0xFF, 0), self.registers.get(value >> 8, 0)])
        if kind == 0x40 and request == 0xA4:  # the modem lines, inverted
            self.record.modem_lines(not value & 0x20, not value & 0x40)
            return b""
        return None

    def say_line(self):
        prescaler, divisor = self.registers.get(0x12), self.registers.get(0x13)
        lcr = self.registers.get(0x18)
        if prescaler is None or divisor is None or lcr is None or divisor == 0:
            return
        scale = 1 << (12 - 3 * (prescaler & 3) - ((prescaler >> 2) & 1))
        rate = round(48_000_000 / (scale * (0x100 - divisor)))
        parity = "N" if not lcr & 0x08 else ("MS"[lcr >> 4 & 1] if lcr & 0x20 else "OE"[lcr >> 4 & 1])
        self.record.say(f"line {rate} {frame(5 + (lcr & 3), parity, 2 if lcr & 0x04 else 1)}")

    def encode(self, data):
        return data


class Cp2102:
    """The CP2102: requests to its interface, the rate in bits a second, the
    modem lines set alone or with the flow control, and an escape character
    that it puts before events in its data once asked to."""
    ids = (0x10C4, 0xEA60, 0x0100, 0x00)
    strings = {1: "Silicon Labs", 2: "CP2102 USB to UART Bridge Controller", 3: "0001"}
    string_indexes = (1, 2, 3)
    interface = (0xFF, 0x00, 0x00)
    endpoints = (BULK_IN, BULK_OUT)
    PART_NUMBER = 0x02

    def __init__(self, record):
        self.record = record
        self.rate, self.line_control = 9600, 0x0800
        self.flow = bytearray(16)
        self.dtr = self.rts = False
        self.escape = 0

    def answer(self, kind, request, value, index, length, data):
        if kind == 0xC0 and request == 0xFF and value == 0x370B:  # the part number
            return bytes([self.PART_NUMBER, 0x00])[:length]
        if kind == 0x41:
            if request == 0x1E:  # the rate
                (self.rate,) = struct.unpack("<I", data)
                self.say_line()
            elif request == 0x03:  # data bits, parity, stop bits
                self.line_control = value
                self.say_line()
            elif request == 0x07:  # DTR and RTS, each where its mask bit says
                if value & 0x0100:
                    self.dtr = bool(value & 0x01)
                if value & 0x0200:
                    self.rts = bool(value & 0x02)
                self.record.modem_lines(self.dtr, self.rts)
            elif request == 0x13:  # the flow control, DTR and RTS with it
                self.flow[:] = data
                handshake, replace = struct.unpack_from("<II", data)
                self.dtr, self.rts = handshake & 0x03 == 0x01, replace >> 6 & 0x03 != 0
                self.record.modem_lines(self.dtr, self.rts)
            elif request == 0x15:  # events in the data, after this character
                self.escape = value & 0xFF
            elif request not in (0x00, 0x05, 0x12, 0x19):  # enable, break, purge, special characters
                return None
            return b""
        if kind == 0xC1:
            if request == 0x14:
                return bytes(self.flow)
            if request == 0x1D:
                return struct.pack("<I", self.rate)
            if request == 0x04:
                return struct.pack("<H", self.line_control)
            if request == 0x08:  # the modem status: DTR, RTS, and no line coming in
                return bytes([int(self.dtr) | int(self.rts) << 1])
            if request == 0x10:  # errors, hold reasons, queues: all clear and empty
                return bytes(19)
        return None

    def say_line(self):
        bits = self.line_control
        parity = {0: "N", 1: "O", 2: "E", 3: "M", 4: "S"}.get(bits >> 4 & 0x0F, "?")
        stop = {0: "1", 1: "1.5", 2: "2"}.get(bits & 0x0F, "?")
        self.record.say(f"line {self.rate} {frame(bits >> 8 & 0x0F, parity, stop)}")

    def encode(self, data):
        # With events on, the escape character itself is sent as itself and 0.
        if not self.escape:
            return data
        return data.replace(bytes([self.escape]), bytes([self.escape, 0]))


class Pl2303:
    """The PL2303TA: the CDC line coding and control lines in class
    requests, its own registers in vendor ones."""
    ids = (0x067B, 0x2303, 0x0300, 0x00)
    strings = {1: "Prolific Technology Inc.", 2: "USB-Serial Controller"}
    string_indexes = (1, 2, 0)
    interface = (0xFF, 0x00, 0x00)
    endpoints = (INTERRUPT_IN, BULK_OUT, BULK_IN)

    def __init__(self, record):
        self.record = record
        self.coding = bytes([0x80, 0x25, 0, 0, 0, 0, 8])
        self.registers = {}

    def answer(self, kind, request, value, index, length, data):
        if kind == 0xC0 and request == 0x01:  # a register read; 0x8080 answers only on a TA
            return bytes([self.registers.get(value & 0x7F, 0)])
        if kind == 0x40 and request == 0x01:
            self.registers[value] = index & 0xFF
            return b""
        if kind == 0xA1 and request == 0x21:
            return self.coding
        if kind == 0x21 and request == 0x20:
            self.coding = bytes(data)
            self.say_line()
            return b""
        if kind == 0x21 and request == 0x22:
            self.record.modem_lines(value & 0x01, value & 0x02)
            return b""
        if kind == 0x21 and request == 0x23:  # break
            return b""
        return None

    def say_line(self):
        c = self.coding
        if c[3] & 0x80:  # the TA's divisor: 12 MHz * 32 / mantissa / 2^exponent
            mantissa, exponent = c[0] | (c[1] & 0x07) << 8, (c[1] >> 4 & 0x0E) | (c[2] & 0x01)
            rate = (12_000_000 * 32 // max(mantissa, 1)) >> exponent
        else:
            (rate,) = struct.unpack_from("<I", c)
        parity = {0: "N", 1: "O", 2: "E", 3: "M", 4: "S"}.get(c[5], "?")
        stop = {0: "1", 1: "1.5", 2: "2"}.get(c[4], "?")
        self.record.say(f"line {rate} {frame(c[6], parity, stop)}")

    def encode(self, data):
        return data


CHIPS = {"ch340": Ch340, "cp2102": Cp2102, "pl2303": Pl2303}


def function_descriptors(chip):
    """The chip's interface and endpoints, at full and at high speed (the
    same but for the bulk packets), as FunctionFS takes them."""
    def at_speed(bulk_packet):
        interface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, len(chip.endpoints), *chip.interface, 0)
        return interface + b"".join(
            struct.pack("<BBBBHB", 7, 5, direction | number, kind, bulk_packet if kind == 2 else 8,
                        0 if kind == 2 else 1)
            for number, (direction, kind) in enumerate(chip.endpoints, 1))
    count = 1 + len(chip.endpoints)
    body = struct.pack("<II", count, count) + at_speed(64) + at_speed(HIGH_SPEED_BULK)
    head = struct.pack("<III", DESCRIPTORS_V2, 12 + len(body), HAS_FULL_SPEED | HAS_HIGH_SPEED | ALL_CONTROL_REQUESTS)
    return head + body


def write(path, value):
    Path(path).write_text(value)


def make_gadget(chip):
    """The device as the host sees it, with one configuration holding the
    chip's function; whatever an earlier run left is cleared first."""
    clear_gadget()
    vendor, product, release, device_class = chip.ids
    GADGET.mkdir()
    for name, value in (("idVendor", vendor), ("idProduct", product), ("bcdDevice", release),
                        ("bDeviceClass", device_class), ("bcdUSB", 0x0200)):
        write(GADGET / name, f"0x{value:04x}")
    strings = GADGET / "strings/0x409"
    strings.mkdir(parents=True)
    for name, index in zip(("manufacturer", "product", "serialnumber"), chip.string_indexes):
        write(strings / name, chip.strings.get(index, "") + "\n")  # a chip without one says nothing
    config = GADGET / "configs/c.1"
    config.mkdir(parents=True)
    write(config / "MaxPower", "100")
    (GADGET / "functions" / FUNCTION).mkdir(parents=True)
    (config / FUNCTION).symlink_to(GADGET / "functions" / FUNCTION)
    MOUNTED.mkdir(parents=True, exist_ok=True)
    os.system(f"mount -t functionfs chip {MOUNTED}")


def clear_gadget():
    os.system(f"umount {MOUNTED} 2>/dev/null")
    if not GADGET.exists():
        return
    for leftover in (GADGET / "configs/c.1" / FUNCTION, GADGET / "configs/c.1/strings/0x409",
                     GADGET / "configs/c.1", GADGET / "functions" / FUNCTION, GADGET / "strings/0x409", GADGET):
        try:
            leftover.unlink() if leftover.is_symlink() else leftover.rmdir()
        except OSError:
            pass


class Endpoints:
    """The chip's endpoints while the host has it configured: whatever comes
    in on bulk OUT goes back out on bulk IN, as the chip sends what its RX pin
    takes in."""

    def __init__(self, chip, record):
        self.chip, self.record = chip, record
        self.files = {endpoint: os.open(MOUNTED / f"ep{number}", os.O_RDWR)
                      for number, endpoint in enumerate(chip.endpoints, 1)}
        threading.Thread(target=self.loop_back, daemon=True).start()

    def loop_back(self):
        # The main thread alone takes the signal that pulls the chip out.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        taken_in = 0
        try:
            while True:
                data = os.read(self.files[BULK_OUT], HIGH_SPEED_BULK)
                if not taken_in:
                    self.record.say("data flows")
                taken_in += len(data)
                os.write(self.files[BULK_IN], self.chip.encode(data))
        except OSError:
            pass  # the host let go of the chip, or it was pulled out
        self.record.say(f"data {taken_in}")
        for fd in self.files.values():
            os.close(fd)


def serve(chip, record, ep0, slowest):
    while True:
        events = os.read(ep0, EVENT.size * 4)
        for offset in range(0, len(events), EVENT.size):
            setup, kind = EVENT.unpack_from(events, offset)
            if kind == ENABLE:
                Endpoints(chip, record)
            elif kind == SETUP:
                began = time.monotonic()
                try:
                    control(chip, record, ep0, setup)
                    slowest[0] = max(slowest[0], time.monotonic() - began)
                except OSError as error:
                    # The host gave up waiting (a driver's timeout is as
                    # short as 100 ms), or the chip was pulled out.
                    if error.errno not in (errno.EIDRM, errno.ESHUTDOWN, errno.EL2HLT):
                        raise
                    record.say(f"request given up: {error.strerror}")


def control(chip, record, ep0, setup):
    """One request: answered, taken, or stalled, as the chip would."""
    kind, request, value, index, length = struct.unpack("<BBHHH", setup)
    reading = kind & 0x80
    data = b"" if reading or not length else os.read(ep0, length)
    record.say(f"request {kind:02x} {request:02x} {value:04x} {index:04x} {length}"
               + (f" {data.hex()}" if data else ""))
    answer = chip.answer(kind, request, value, index, length, data)
    if answer is None:
        stall(ep0, reading)
    elif reading:
        os.write(ep0, answer[:length])
    elif not length:
        os.read(ep0, 0)  # the status stage
    # a request with data was answered as its data was read


def stall(ep0, reading):
    try:
        os.read(ep0, 1) if reading else os.write(ep0, b"")
    except OSError as error:
        if error.errno != errno.EL2HLT:  # FunctionFS says the request was stalled
            raise


def main():
    chip_name, record_path = sys.argv[1:3]
    record = Record(record_path)
    chip = CHIPS[chip_name](record)
    slowest = [0.0]

    # The chip leaves the bus, and the process ends whole, at once: the
    # system ends its threads as they wait on their endpoints.
    def pull_out(*_):
        write(GADGET / "UDC", "\n")
        record.say("pulled out")
        record.say(f"slowest answer {slowest[0] * 1000:.1f} ms")
        os._exit(0)

    signal.signal(signal.SIGTERM, pull_out)
    make_gadget(chip)
    ep0 = os.open(MOUNTED / "ep0", os.O_RDWR)
    try:
        os.write(ep0, function_descriptors(chip))
        os.write(ep0, struct.pack("<IIII", STRINGS, 16, 0, 0))  # no strings of the function's own
        write(GADGET / "UDC", CONTROLLER)
        record.say(f"plugged in as {chip_name}")
        serve(chip, record, ep0, slowest)
    finally:
        pull_out()


main()
