#!/usr/bin/env python3
"""The USB serial chips most users plug in, on their own kernel drivers, in a
QEMU guest PC.

usage: usbchips_test.py CACHE TST_USBCHIPS USBCHIP

Boots the kernel of the Debian release this machine runs under TCG (see
guest.py), with no serial port of its own: one boot for the three chips.
USBCHIP (usbchip.py) plays each chip from the device side, a gadget made
through configfs and FunctionFS on dummy_hcd, which joins a USB host
controller and a device controller in software, so that the chip's own
driver (ch341, cp210x, pl2303) binds it as it would the real one. The guest runs TST_USBCHIPS from this machine's root,
unchanged; it plugs each chip in and pulls it out itself. Afterwards this
side prints what each driver asked of its chip, from the records the player
left in the shared folder.
"""
import re
import shlex
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

from guest import finish, new_run, prepare, qemu_options, report, wait_for_guest

cache, tst_usbchips, usbchip = (Path(a).resolve() for a in sys.argv[1:4])
# The drivers under test and the USB gadget: the same modules as the other
# PC guest's, so that both boot the one initramfs.
MODULE_FOLDERS = ("usb", "configfs")
CHIPS = ("ch340", "cp2102", "pl2303")


def main():
    started = time.monotonic()
    kernel, initramfs = prepare(cache, "amd64", MODULE_FOLDERS)
    work, out = new_run(cache)
    # The drivers are loaded by hand: the guest's kernel finds no modprobe
    # where it looks for one when a device comes.
    (out / "devices").write_text(
        "modprobe ch341\n"
        "modprobe cp210x\n"
        "modprobe pl2303\n"
        "modprobe dummy_hcd\n"
        "modprobe libcomposite\n"
        "modprobe usb_f_fs\n")
    (out / "command").write_text(
        "chroot /host /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 /bin/sh /tmp/out/steps\n")
    (out / "steps").write_text(
        "mount -t configfs configfs /sys/kernel/config\n"
        f"QT_QPA_PLATFORM=offscreen DOVIRAR_USBCHIP={shlex.quote(str(usbchip))} {shlex.quote(str(tst_usbchips))}"
        " -o -,txt -o /tmp/out/cases.xml,junitxml >/tmp/out/tst.log 2>&1\n"
        "echo $? >/tmp/out/tst.status\n"
        "cp /tmp/*.record /tmp/out/\n")
    qemu = subprocess.Popen(["qemu-system-x86_64", "-machine", "q35", *qemu_options(kernel, initramfs, work, out, own_clock=True)])
    wait_for_guest(qemu, 480, started, work)  # under two minutes on two idle cores
    report(out, "tst")
    print_times(out / "cases.xml")
    for chip in CHIPS:
        record = out / f"{chip}.record"
        print(f"--- what the driver asked of the {chip} as it was plugged in and opened:")
        if not record.exists():
            print("(no record)")
            continue
        said = record.read_text(errors="replace")
        print(first_open(said))
        print(slowest_answer(chip, said))
        shutil.copy(record, cache / f"last-{chip}.record")  # for a look after a failure
    shutil.rmtree(work, ignore_errors=True)
    finish()


def print_times(cases):
    """How long each case took in the guest, as QtTest reports it."""
    if not cases.exists():
        return
    for case in ET.parse(cases).getroot().iter("testcase"):
        print(f"{case.get('name')}: {float(case.get('time', 0)):.1f} s")


def slowest_answer(chip, record):
    """The longest the chip kept a request waiting, over all its plugs, by the
    guest's own clock (the PL2303's driver gives its requests 100 ms)."""
    times = [float(t) for t in re.findall(r"^slowest answer ([0-9.]+) ms$", record, re.MULTILINE)]
    return f"the {chip}'s slowest answer: {max(times):.1f} ms" if times else f"the {chip}'s answers: not timed"


def first_open(record):
    """The record of the first plug that was opened: the driver's probe, then
    what the open asked, up to the first data."""
    lines = record.splitlines()
    end = next((i for i, line in enumerate(lines) if line == "data flows"), len(lines))
    start = max((i for i, line in enumerate(lines[:end]) if line.startswith("plugged in")), default=0)
    return "\n".join(lines[start:end])


main()
