#!/usr/bin/env python3
"""A Raspberry Pi's UART on its own driver, in an arm64 QEMU guest.

usage: pl011_test.py CACHE TST_PL011

Boots Debian's arm64 kernel under TCG (see guest.py) on QEMU's virt board
with a Cortex-A57. The board's one PL011 (the amba-pl011 driver,
/dev/ttyAMA0) is the port under test, so the console is on virtio; the guest
names it /dev/serial0 too, as Raspberry Pi OS does. The guest runs
TST_PL011, built here for arm64, from this machine's root, where the arm64
libraries it needs are installed beside this machine's own. This side
echoes what the UART is sent, and afterwards reads in QEMU's trace what the
PL011 was set to: its rate, its format, and DTR and RTS in its control
register.
"""
import re
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

from guest import EchoDevice, check, finish, has_in_order, new_run, prepare, qemu_options, report, wait_for_guest

cache, tst_pl011 = (Path(a).resolve() for a in sys.argv[1:3])
# The PL011's driver is built into Debian's arm64 kernel.
MODULE_FOLDERS = ()
# The PL011's registers: the rate's divisor (its whole part and 64ths), the
# line's format, and the control register with DTR (bit 10) and RTS (bit 11).
UARTIBRD, UARTFBRD, UARTLCR_H, UARTCR = 0x24, 0x28, 0x2C, 0x30
# The clock of the virt board's PL011, as its device tree tells the driver.
UART_CLOCK = 24_000_000


def main():
    started = time.monotonic()
    kernel, initramfs = prepare(cache, "arm64", MODULE_FOLDERS)
    work, out = new_run(cache)
    (out / "devices").write_text(
        "for _ in $(seq 100); do [ -e /dev/ttyAMA0 ] && break; sleep 0.1; done\n"
        "ln -s ttyAMA0 /dev/serial0\n")
    # Nothing of this machine's architecture runs in the guest: the test
    # starts from the guest's busybox, straight into the arm64 program.
    (out / "command").write_text(
        "env -i HOME=/root LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen /bin/chroot /host "
        f"{shlex.quote(str(tst_pl011))} >/out/tst.log 2>&1\n"
        "echo $? >/out/tst.status\n")
    trace = work / "trace.log"
    qemu = subprocess.Popen([
        "qemu-system-aarch64", "-machine", "virt", "-cpu", "cortex-a57", *qemu_options(kernel, initramfs, work, out),
        "-chardev", f"socket,id=uart,path={work}/uart.sock,server=on,wait=off", "-serial", "chardev:uart",
        "-trace", "pl011_write", "-D", str(trace)])
    EchoDevice(str(work / "uart.sock")).start()
    wait_for_guest(qemu, 360, started, work)  # under a minute on two idle cores
    report(out, "tst")
    check_trace(trace.read_text(errors="replace"))
    shutil.copy(trace, cache / "last-trace.log")  # for a look after a failure
    shutil.rmtree(work, ignore_errors=True)
    finish()


def check_trace(trace):
    """What the PL011 model saw written: its rate, its format, and the modem lines in order."""
    writes = [(int(a, 16), int(v, 16)) for a, v in re.findall(r"pl011_write .*addr 0x([0-9a-f]+) value 0x([0-9a-f]+)",
                                                               trace)]
    whole = [value for register, value in writes if register == UARTIBRD]
    sixty_fourths = [value for register, value in writes if register == UARTFBRD]
    # The rate is the clock over 16 times the divisor.
    rate = round(UART_CLOCK * 4 / (whole[-1] * 64 + sixty_fourths[-1])) if whole and sixty_fourths else None
    check("the PL011 was set to 9600 baud", rate == 9600, (whole[-3:], sixty_fourths[-3:]))
    # The format: WLEN (bits 5 and 6) 0b11 for 8 data bits; PEN (bit 1) off, no parity; STP2 (bit 3) off, one stop bit.
    formats = [value & 0x6A for register, value in writes if register == UARTLCR_H]
    check("and to 8N1", bool(formats) and formats[-1] == 0x60, [hex(f) for f in formats[-3:]])
    levels = [(value >> 10) & 3 for register, value in writes if register == UARTCR]
    check("the PL011's DTR and RTS went low after the open, then DTR, then RTS went high",
          has_in_order(levels, [0, 1, 3]), levels[:20])


main()
