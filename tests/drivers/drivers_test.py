#!/usr/bin/env python3
"""The local line against real kernel drivers, in a QEMU guest PC.

usage: drivers_test.py CACHE TST_DRIVERS WINDOW_SCRIPT DOVIRAR XCLOSE

Boots the kernel of the Debian release this machine runs under TCG (see
guest.py), with a 16550 UART (/dev/ttyS1, on the 8250 driver), an FTDI USB
adapter (/dev/ttyUSB0, on ftdi_sio), and a USB CDC ACM board (/dev/ttyACM0,
on cdc_acm) that the guest is itself: the g_serial gadget on dummy_hcd,
whose device side echoes in the guest. The guest runs TST_DRIVERS and
WINDOW_SCRIPT from this machine's root, unchanged. This side plays the UART
and the adapter: it echoes what they are sent, pulls the adapter out and
plugs it back when the guest asks, and afterwards reads in QEMU's trace what
the device models saw of the settings and the modem lines, and in the
guest's usbmon capture what the board was asked.
"""
import re
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

from guest import (EchoDevice, check, connect_to, finish, has_in_order, here, new_run, prepare, qemu_options,
                   report, wait_for)

cache, tst_drivers, window_script, dovirar, xclose = (Path(a).resolve() for a in sys.argv[1:6])
# The drivers under test, the USB gadget and what each of them needs.
MODULE_FOLDERS = ("usb", "configfs")


class Monitor:
    """QEMU's human monitor, a command at a time."""

    def __init__(self, path):
        self.connection = connect_to(path)
        self.connection.settimeout(30)
        self.read_until_prompt()

    def read_until_prompt(self):
        said = b""
        while not said.endswith(b"(qemu) "):
            got = self.connection.recv(4096)
            if not got:
                raise RuntimeError("QEMU's monitor closed")
            said += got
        return said.decode(errors="replace")

    def command(self, line):
        self.connection.sendall(line.encode() + b"\n")
        return self.read_until_prompt()


def main():
    started = time.monotonic()
    kernel, initramfs = prepare(cache, "amd64", MODULE_FOLDERS)
    work, out = new_run(cache)
    shutil.copy(here / "pc-devices", out / "devices")
    (out / "command").write_text(
        "chroot /host /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 /bin/sh /tmp/out/steps\n"
        "kill $usbmon\n"
        "cp /usbmon.log /out/usbmon.log\n")
    # The board's own side echoes, raw, and starts again after each unplug,
    # which hangs its terminal up.
    (out / "steps").write_text(
        "cd /tmp\n"
        "while :; do { stty raw -echo -iexten && cat; } 0<>/dev/ttyGS0 1>&0; sleep 0.2; done &\n"
        "board=$!\n"
        f"QT_QPA_PLATFORM=offscreen DOVIRAR_GUEST_OUT=/tmp/out {shlex.quote(str(tst_drivers))} >/tmp/out/tst.log 2>&1\n"
        "echo $? >/tmp/out/tst.status\n"
        "kill $board\n"
        f"bash {shlex.join(map(str, (window_script, dovirar, xclose)))} >/tmp/out/window.log 2>&1\n"
        "echo $? >/tmp/out/window.status\n")
    trace = work / "trace.log"
    qemu = subprocess.Popen([
        "qemu-system-x86_64", "-machine", "q35", *qemu_options(kernel, initramfs, work, out),
        "-chardev", f"socket,id=uart,path={work}/uart.sock,server=on,wait=off",
        "-device", "isa-serial,chardev=uart,index=1",
        "-device", "qemu-xhci,id=xhci",
        "-chardev", f"socket,id=usb,path={work}/usb.sock,server=on,wait=off",
        "-device", "usb-serial,chardev=usb,id=adapter",
        "-monitor", f"unix:{work}/monitor.sock,server=on,wait=off",
        "-trace", "serial_write", "-trace", "serial_update_parameters", "-trace", "usb_serial_*",
        "-D", str(trace)])
    uart, usb = EchoDevice(str(work / "uart.sock")), EchoDevice(str(work / "usb.sock"))
    uart.start()
    usb.start()
    monitor = Monitor(str(work / "monitor.sock"))
    try:
        # About a minute on two idle cores; emulation slows down many times
        # over on a busy machine.
        while qemu.poll() is None and time.monotonic() - started < 360:
            if (out / "unplug").exists() and not (out / "unplug.done").exists():
                # The guest asks once its program has taken in the echo it waits for.
                monitor.command("device_del adapter")
                if check("the adapter left QEMU's USB bus when the guest asked",
                         wait_for(lambda: "QEMU USB SERIAL" not in monitor.command("info usb"), 20)):
                    (out / "unplug.done").touch()
            if (out / "plug").exists() and not (out / "plug.done").exists():
                monitor.command("device_add usb-serial,chardev=usb,id=adapter")
                (out / "plug.done").touch()
            time.sleep(0.05)
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
    print(f"guest ran {time.monotonic() - started:.0f} s")
    for log in ("console.log",):
        print((work / log).read_text(errors="replace"))
    for name in ("tst", "window"):
        report(out, name)
    check_trace(trace.read_text(errors="replace"))
    usbmon = out / "usbmon.log"
    check_board_requests(usbmon.read_text(errors="replace") if usbmon.exists() else "")
    shutil.copy(trace, cache / "last-trace.log")  # for a look after a failure
    if usbmon.exists():
        shutil.copy(usbmon, cache / "last-usbmon.log")
    shutil.rmtree(work, ignore_errors=True)
    finish()


def check_trace(trace):
    """What the device models saw: settings and modem lines, in order."""
    uart_params = re.findall(r"serial_update_parameters (.*)", trace)
    check("the UART was set to 9600 8N1", any(re.search(r"baudrate=9600\b", p) and re.search(r"parity='?N", p)
                                              and re.search(r"data=8", p) and re.search(r"stop=1", p)
                                              for p in uart_params), uart_params[-3:])
    modem_control = [int(v, 16) & 3 for v in re.findall(r"serial_write .*addr 0x04 val(?:ue)? 0x([0-9a-f]+)", trace)]
    check("the UART's DTR and RTS went low after the open, then DTR, then RTS went high",
          has_in_order(modem_control, [0, 1, 3]), modem_control[:20])
    bauds = re.findall(r"usb_serial_set_baud .*baud rate (\d+)", trace)
    check("the FTDI adapter was set to 9600 baud", "9600" in bauds, bauds[-3:])
    data = re.findall(r"usb_serial_set_data (.*)", trace)
    check("and to 8N1", any("parity N" in d and "data bits 8" in d and "stop bits 1" in d for d in data), data[-3:])
    controls = [int(v, 16) for v in re.findall(r"usb_serial_handle_control .*control 0x4001, value 0x([0-9a-f]+)",
                                                trace)]
    # SET_MODEM_CTRL: the high byte says which line is set, the low byte to what.
    levels, dtr, rts = [], 0, 0
    for value in controls:
        if value & 0x100:
            dtr = value & 1
        if value & 0x200:
            rts = (value >> 1) & 1
        levels.append(dtr | rts << 1)
    check("the adapter's DTR and RTS went low after the open, then DTR, then RTS went high",
          has_in_order(levels, [0, 1, 3]), [hex(v) for v in controls[:20]])


def check_board_requests(capture):
    """What the board was asked on the bus: CDC class requests to its interface."""
    # usbmon's text: "s 21 20 0000 0000 0007 7 = 80250000 000008" is
    # SET_LINE_CODING with its 7 bytes: the rate (little-endian), the stop
    # bits (0: one), the parity (0: none) and the data bits.
    codings = [bytes.fromhex(d.replace(" ", "")) for d in
               re.findall(r" s 21 20 [0-9a-f]{4} [0-9a-f]{4} 0007 7 = ([0-9a-f ]+)", capture)]
    settings = [(int.from_bytes(c[0:4], "little"), c[4], c[5], c[6]) for c in codings if len(c) == 7]
    check("the board was set to 9600 8N1", bool(settings) and settings[-1] == (9600, 0, 0, 8), settings[-3:])
    # SET_CONTROL_LINE_STATE: DTR is bit 0 of the value, RTS bit 1.
    levels = [int(v, 16) & 3 for v in re.findall(r" s 21 22 ([0-9a-f]{4}) ", capture)]
    check("the board's DTR and RTS went low after the open, then DTR, then RTS went high",
          has_in_order(levels, [0, 1, 3]), levels[:20])


main()
