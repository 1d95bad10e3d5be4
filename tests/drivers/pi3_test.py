#!/usr/bin/env python3
"""A Raspberry Pi 3's own board, in an arm64 QEMU guest.

usage: pi3_test.py CACHE TST_PI3

Boots Debian's arm64 kernel under TCG on QEMU's raspi3b board, with the Pi
3's own device tree from the same kernel package (see guest.py): the mini
UART (8250_bcm2835aux) that the board wires to the header pins is ttyS1,
beside ttyS0, ttyS2 and ttyS3, which have no UART behind them; the PL011 is
wired to Bluetooth on a Pi 3, and the kernel hands it to the Bluetooth
driver (serdev) with no tty of its own; here it is the console. The board
has no virtio, so nothing of this machine is mounted: TST_PI3, built here
for arm64, goes into the initramfs with every library it loads. This side
echoes what the mini UART is sent, and afterwards reads in QEMU's trace of
the board's register writes what the driver set: its rate, its format and
its modem control.
"""
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from guest import EchoDevice, check, finish, has_in_order, new_run, prepare, run, wait_for

cache, tst_pi3 = (Path(a).resolve() for a in sys.argv[1:3])
# Everything the board needs is built into Debian's arm64 kernel.
MODULE_FOLDERS = ()
DEVICE_TREE = "broadcom/bcm2837-rpi-3-b.dtb"
ARM64_LIBRARIES = (Path("/usr/lib/aarch64-linux-gnu"), Path("/lib/aarch64-linux-gnu"))
# What Qt loads besides what the program links: its platform for a window
# with no display, and a font to lay out the captions with.
LOADED = (Path("/usr/lib/aarch64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so"),)
FONTS = (Path("/etc/fonts"), Path("/usr/share/fonts/truetype/dejavu"))
# The mini UART's registers, by their address's low byte in the aux block,
# as the 8250 driver sees them:
# the data register (the divisor's low byte while LCR's DLAB is set), the
# interrupt enable register (its high byte), LCR and MCR.
IO, IER, LCR, MCR = 0x40, 0x44, 0x4C, 0x50


def main():
    started = time.monotonic()
    kernel, _ = prepare(cache, "arm64", MODULE_FOLDERS, DEVICE_TREE)
    work, _ = new_run(cache)
    initramfs = work / "initramfs.gz"
    pack(cache / "initramfs", work / "root", initramfs)
    trace = work / "trace.log"
    qemu = subprocess.Popen([
        "qemu-system-aarch64", "-machine", "raspi3b", "-display", "none", "-no-reboot",
        "-kernel", str(kernel), "-dtb", str(cache / "board.dtb"), "-initrd", str(initramfs),
        "-append", "console=ttyAMA0 quiet panic=-1 rdinit=/init",
        # The first serial port is the PL011, the second the mini UART.
        "-serial", f"file:{work}/console.log",
        "-chardev", f"socket,id=uart,path={work}/uart.sock,server=on,wait=off", "-serial", "chardev:uart",
        "-trace", "memory_region_ops_write", "-D", str(trace)])
    EchoDevice(str(work / "uart.sock")).start()
    # The board halts rather than powers off, so the guest's last word ends
    # it. Under a minute on two idle cores; emulation slows down many times
    # over on a busy machine.
    console_log = work / "console.log"
    said = lambda: console_log.read_text(errors="replace") if console_log.exists() else ""
    try:
        wait_for(lambda: qemu.poll() is not None or "guest: done" in said(), 420)
    finally:
        qemu.kill()
        qemu.wait()
    print(f"guest ran {time.monotonic() - started:.0f} s")
    console = said()
    print(console)
    check("in the guest, tst passes", "guest: tst status: 0" in console)
    clock = re.search(r"guest: aux uart clock: (\d+)", console)
    check_trace(trace.read_text(errors="replace"), int(clock.group(1)) if clock else 0)
    shutil.copy(trace, cache / "last-trace.log")  # for a look after a failure
    shutil.rmtree(work, ignore_errors=True)
    finish()


def pack(busybox_root, root, initramfs):
    """The guest's whole root, in memory: busybox, the board's first process,
    the arm64 program and every file it loads, where it looks for them."""
    shutil.copytree(busybox_root, root, symlinks=True)
    shutil.copy(Path(__file__).with_name("pi3-init"), root / "init")
    (root / "init").chmod(0o755)
    (root / "init.d").mkdir()
    (root / "init.d/program").write_text(f"{tst_pi3}\n")
    for needed in loaded_by([tst_pi3, *LOADED]):
        copy_into(root, needed)
    for folder in FONTS:
        if folder.exists():
            shutil.copytree(folder, root / folder.relative_to("/"), dirs_exist_ok=True, ignore_dangling_symlinks=True)
    files = run("find", ".", cwd=root, capture_output=True).stdout
    archive = run("cpio", "-o", "-H", "newc", "--quiet", cwd=root, input=files, capture_output=True).stdout
    initramfs.write_bytes(run("gzip", "-1", input=archive, capture_output=True).stdout)


def copy_into(root, path):
    target = root / path.relative_to("/")
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(path, target)  # the file a link names, under the link's name


def loaded_by(programs):
    """The programs, their interpreter and the libraries they load, found as
    the arm64 loader finds them: the RUNPATH, then the system's folders."""
    found, pending = {}, list(programs)
    while pending:
        path = pending.pop()
        if path in found:
            continue
        found[path] = True
        dynamic = run("readelf", "-d", "-l", str(path), text=True, capture_output=True).stdout
        interpreter = re.search(r"interpreter: (\S+)\]", dynamic)
        if interpreter:
            pending.append(Path(interpreter.group(1)))
        runpaths = [Path(p.replace("$ORIGIN", str(path.parent))) for rp in re.findall(r"R(?:UN)?PATH.*\[(.*)\]", dynamic)
                    for p in rp.split(":")]
        for name in re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic):
            pending.append(next(folder / name for folder in (*runpaths, *ARM64_LIBRARIES) if (folder / name).exists()))
    return list(found)


def check_trace(trace, clock):
    """What the driver wrote to the mini UART: its rate, as the chip works it
    out from the divisor, its format, and DTR and RTS in the modem control
    register, in order."""
    writes = [(int(a, 16) & 0xFF, int(v, 16)) for a, v in
              re.findall(r"memory_region_ops_write .*addr 0x([0-9a-f]+) value 0x([0-9a-f]+) .*name 'bcm2835-aux'", trace)]
    lcr, divisor, formats, levels = 0, [0, 0], [], []
    for register, value in writes:
        if register == LCR:
            # The format is what the driver writes as it closes the divisor
            # latch; a close writes LCR too, from a read the model answers 0.
            if lcr & 0x80 and not value & 0x80:
                formats.append(value)
            lcr = value
        elif register in (IO, IER) and lcr & 0x80:
            divisor[register == IER] = value
        elif register == MCR:
            levels.append(value & 3)
    reg = divisor[1] << 8 | divisor[0]
    # The mini UART's rate is its clock over 8 times one more than its divisor.
    rate = clock / (8 * (reg + 1)) if clock else 0
    check("the mini UART was set to 9600 baud", abs(rate - 9600) <= 96, (clock, reg, round(rate)))
    # The format: 8 data bits (bits 0 and 1), no parity (bit 3), one stop bit (bit 2).
    check("and to 8N1", bool(formats) and formats[-1] & 0x0F == 0x03, [hex(f) for f in formats[-3:]])
    check("the mini UART's DTR and RTS went low after the open, then DTR, then RTS went high",
          has_in_order(levels, [0, 1, 3]), levels[:20])


main()
