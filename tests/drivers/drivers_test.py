#!/usr/bin/env python3
"""The local line against real kernel drivers, in a QEMU guest.

usage: drivers_test.py CACHE TST_DRIVERS WINDOW_SCRIPT DOVIRAR XCLOSE

Boots the kernel of the Debian release this machine runs (downloaded with
apt-get, never installed here, and kept unpacked in CACHE) under TCG, with a
16550 UART (/dev/ttyS1, on the 8250 driver), an FTDI USB adapter
(/dev/ttyUSB0, on ftdi_sio), and a USB CDC ACM board (/dev/ttyACM0, on
cdc_acm) that the guest is itself: the g_serial gadget on dummy_hcd, whose
device side echoes in the guest. The guest mounts this machine's root
read-only and runs TST_DRIVERS and WINDOW_SCRIPT there, unchanged. This side
plays the UART and the adapter: it echoes what they are sent, pulls the
adapter out and plugs it back when the guest asks, and afterwards reads in
QEMU's trace what the device models saw of the settings and the modem lines,
and in the guest's usbmon capture what the board was asked.
"""
import getpass
import gzip
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

cache, tst_drivers, window_script, dovirar, xclose = (Path(a).resolve() for a in sys.argv[1:6])
here = Path(__file__).resolve().parent
# The kernel's module folders that the guest gets: what reaches the host,
# the drivers under test, the USB gadget and what each of them needs.
MODULE_FOLDERS = ("virtio", "9p", "usb", "netfs", "fscache", "char", "configfs")
passed = failed = 0


def check(what, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("PASS:", what)
    else:
        failed += 1
        print("FAIL:", what, detail)
    return ok


def finish():
    print(f"{passed} passed, {failed} failed")
    sys.exit(0 if failed == 0 and passed > 0 else 1)


def run(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def prepare():
    """The kernel and an initramfs with busybox and the modules, made once."""
    kernel, initramfs = cache / "vmlinuz", cache / "initramfs.gz"
    made_from = (here / "init").read_bytes() + repr(MODULE_FOLDERS).encode()
    stamp = cache / "made-from"
    if kernel.exists() and initramfs.exists() and stamp.exists() and stamp.read_bytes() == made_from:
        return kernel, initramfs
    shutil.rmtree(cache, ignore_errors=True)
    cache.mkdir(parents=True)
    depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], check=True, text=True,
                             capture_output=True).stdout
    package = re.search(r"Depends: (linux-image-\S+)", depends).group(1)
    # As root, apt would hand the download to its own user, who may not reach
    # a build folder under /root; it downloads as whoever runs this instead.
    run("apt-get", "download", "-q", "-o", "APT::Sandbox::User=" + getpass.getuser(), package, cwd=cache,
        stdout=subprocess.DEVNULL)
    unpacked = cache / "unpacked"
    run("dpkg-deb", "-x", next(cache.glob("linux-image-*.deb")), unpacked)
    # Debian 12's kernel keeps its modules in lib/modules, plain; Debian 13's
    # in usr/lib/modules, each compressed with xz.
    modules = next(d for d in (unpacked / "usr/lib/modules", unpacked / "lib/modules") if d.is_dir())
    version = next(modules.iterdir()).name
    shutil.copy(next((unpacked / "boot").glob("vmlinuz-*")), kernel)

    root = cache / "initramfs"
    for folder in ("bin", "proc", "sys", "dev", f"lib/modules/{version}"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    shutil.copy("/bin/busybox", root / "bin/busybox")
    shutil.copy(here / "init", root / "init")
    os.chmod(root / "init", 0o755)
    source = modules / version
    for module in source.rglob("*.ko*"):
        if any(part in module.parts for part in MODULE_FOLDERS):
            target = root / "lib/modules" / version / module.relative_to(source)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(module, target)
    # The guest's busybox loads plain modules only: unpacked here, with the
    # xz of the machine that runs the test.
    packed = [str(m) for m in (root / "lib/modules" / version).rglob("*.ko.xz")]
    if packed:
        run("xz", "--decompress", *packed)
    for name in ("modules.order", "modules.builtin"):
        if (source / name).exists():
            listed = (source / name).read_text().replace(".ko.xz", ".ko")
            (root / "lib/modules" / version / name).write_text(listed)
    run(str(root / "bin/busybox"), "depmod", "-b", str(root), version)
    files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
    archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files, check=True,
                             capture_output=True).stdout
    initramfs.write_bytes(gzip.compress(archive, 1))
    stamp.write_bytes(made_from)
    shutil.rmtree(unpacked)
    for deb in cache.glob("*.deb"):
        deb.unlink()
    return kernel, initramfs


def connect_to(path):
    """A connection to one of QEMU's sockets, once QEMU has made it."""
    if not wait_for(lambda: os.path.exists(path), 30):
        raise RuntimeError(f"QEMU did not make {path}")
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(path)
    return connection


class EchoDevice(threading.Thread):
    """The far end of a device: sends back whatever it is sent."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.connection = connect_to(path)

    def run(self):
        while True:
            got = self.connection.recv(65536)
            if not got:
                return
            self.connection.sendall(got)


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


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def main():
    started = time.monotonic()
    kernel, initramfs = prepare()
    work = Path(tempfile.mkdtemp(prefix="dovirar-guest-"))
    out = work / "out"
    out.mkdir()
    os.chmod(out, 0o777)
    # The project's folders: the guest puts them back where its scratch space covers them.
    (out / "keep").write_text(f"{here.parent.parent}\n{cache.parent}\n")
    # The board's own side echoes, raw, and starts again after each unplug,
    # which hangs its terminal up.
    (out / "command").write_text(
        "cd /tmp\n"
        "while :; do { stty raw -echo -iexten && cat; } 0<>/dev/ttyGS0 1>&0; sleep 0.2; done &\n"
        "board=$!\n"
        f"QT_QPA_PLATFORM=offscreen DOVIRAR_GUEST_OUT=/tmp/out {tst_drivers} >/tmp/out/tst.log 2>&1\n"
        "echo $? >/tmp/out/tst.status\n"
        "kill $board\n"
        f"bash {window_script} {dovirar} {xclose} >/tmp/out/window.log 2>&1\n"
        "echo $? >/tmp/out/window.status\n")
    trace = work / "trace.log"
    qemu = subprocess.Popen([
        "qemu-system-x86_64", "-accel", "tcg,thread=multi", "-machine", "q35", "-smp", "2", "-m", "1536",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", str(kernel), "-initrd", str(initramfs), "-append", "console=hvc0 quiet panic=-1",
        "-device", "virtio-serial-pci", "-chardev", f"file,id=console,path={work}/console.log",
        "-device", "virtconsole,chardev=console",
        "-chardev", f"socket,id=uart,path={work}/uart.sock,server=on,wait=off",
        "-device", "isa-serial,chardev=uart,index=1",
        "-device", "qemu-xhci,id=xhci",
        "-chardev", f"socket,id=usb,path={work}/usb.sock,server=on,wait=off",
        "-device", "usb-serial,chardev=usb,id=adapter",
        "-virtfs", "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap",
        "-virtfs", f"local,path={out},mount_tag=out,security_model=none",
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
        log = out / f"{name}.log"
        print(log.read_text(errors="replace") if log.exists() else f"({name}.log missing)")
        status = out / f"{name}.status"
        check(f"in the guest, {name} passes", status.exists() and status.read_text().strip() == "0")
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


def has_in_order(values, wanted):
    position = 0
    for value in values:
        if position < len(wanted) and value == wanted[position]:
            position += 1
    return position == len(wanted)


main()
