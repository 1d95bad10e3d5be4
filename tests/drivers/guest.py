"""What the driver tests share: a guest machine under QEMU's TCG on the
kernel of the Debian release this machine runs (downloaded with apt-get,
never installed here, and kept unpacked in a cache folder), with busybox for
its first process; the host's side of the guest's devices; and the checks.

The guest mounts this machine's root read-only over 9p, and a folder that
both sides share (out), where the host leaves two busybox scripts: devices,
which readies the machine's devices before anything else, and command, which
runs what is under test.
"""
import getpass
import gzip
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

here = Path(__file__).resolve().parent
# The kernel's module folders that every guest gets: what reaches the host
# (virtio's console is among the character devices).
REACHING_THE_HOST = ("virtio", "char", "9p", "netfs", "fscache")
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


def download(package, into):
    """A package's files, unpacked; as root, apt would hand the download to its
    own user, who may not reach a build folder under /root, so it downloads as
    whoever runs this instead."""
    run("apt-get", "download", "-q", "-o", "APT::Sandbox::User=" + getpass.getuser(), package, cwd=into,
        stdout=subprocess.DEVNULL)
    deb = next(into.glob("*.deb"))
    unpacked = into / "unpacked"
    run("dpkg-deb", "-x", deb, unpacked)
    deb.unlink()
    return unpacked


def prepare(cache, arch, module_folders, device_tree=None):
    """The kernel and an initramfs with busybox and the modules, made once;
    and a board's device tree from the kernel's package, where one is named
    (as broadcom/bcm2837-rpi-3-b.dtb), kept as CACHE/board.dtb. The
    initramfs's folder stays as CACHE/initramfs, for a guest that needs more
    in it."""
    kernel, initramfs = cache / "vmlinuz", cache / "initramfs.gz"
    made_from = (here / "init").read_bytes() + repr((REACHING_THE_HOST + module_folders, device_tree)).encode()
    stamp = cache / "made-from"
    if kernel.exists() and initramfs.exists() and stamp.exists() and stamp.read_bytes() == made_from:
        return kernel, initramfs
    shutil.rmtree(cache, ignore_errors=True)
    cache.mkdir(parents=True)
    depends = run("apt-cache", "depends", f"linux-image-{arch}:{arch}", text=True, capture_output=True).stdout
    unpacked = download(re.search(r"Depends: (linux-image-\S+)", depends).group(1), cache)
    # Debian 12's kernel keeps its modules in lib/modules, plain; Debian 13's
    # in usr/lib/modules, each compressed with xz.
    modules = next(d for d in (unpacked / "usr/lib/modules", unpacked / "lib/modules") if d.is_dir())
    version = next(modules.iterdir()).name
    shutil.copy(next((unpacked / "boot").glob("vmlinuz-*")), kernel)
    if device_tree:
        shutil.copy(next(unpacked.glob(f"usr/lib/linux-image-*/{device_tree}")), cache / "board.dtb")

    root = cache / "initramfs"
    for folder in ("bin", "proc", "sys", "dev", f"lib/modules/{version}"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    source = modules / version
    for module in source.rglob("*.ko*"):
        if any(part in module.parts for part in REACHING_THE_HOST + module_folders):
            target = root / "lib/modules" / version / module.relative_to(source)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(module, target)
    shutil.rmtree(unpacked)
    # The guest's busybox, of the guest's architecture.
    if arch == host_arch():
        busybox = Path("/bin/busybox")
    else:  # in bin on Debian 12, in usr/bin on Debian 13
        unpacked = download(f"busybox-static:{arch}", cache)
        busybox = next(p for p in (unpacked / "usr/bin/busybox", unpacked / "bin/busybox") if p.exists())
    shutil.copy(busybox, root / "bin/busybox")
    shutil.rmtree(cache / "unpacked", ignore_errors=True)
    shutil.copy(here / "init", root / "init")
    os.chmod(root / "init", 0o755)
    # The guest's busybox loads plain modules only: unpacked here, with the
    # xz of the machine that runs the test.
    packed = [str(m) for m in (root / "lib/modules" / version).rglob("*.ko.xz")]
    if packed:
        run("xz", "--decompress", *packed)
    for name in ("modules.order", "modules.builtin"):
        if (source / name).exists():
            listed = (source / name).read_text().replace(".ko.xz", ".ko")
            (root / "lib/modules" / version / name).write_text(listed)
    run("/bin/busybox", "depmod", "-b", str(root), version)
    files = run("find", ".", cwd=root, capture_output=True).stdout
    archive = run("cpio", "-o", "-H", "newc", "--quiet", cwd=root, input=files, capture_output=True).stdout
    initramfs.write_bytes(gzip.compress(archive, 1))
    stamp.write_bytes(made_from)
    return kernel, initramfs


def host_arch():
    return run("dpkg", "--print-architecture", text=True, capture_output=True).stdout.strip()


def new_run(cache):
    """A scratch folder for one run of a guest (QEMU's sockets, logs and
    trace), and in it the folder both sides share. That one names the
    project's folders, which the guest puts back where its scratch space
    covers them."""
    work = Path(tempfile.mkdtemp(prefix="dovirar-guest-"))
    out = work / "out"
    out.mkdir()
    os.chmod(out, 0o777)
    (out / "keep").write_text(f"{here.parent.parent}\n{cache.parent}\n")
    return work, out


def qemu_options(kernel, initramfs, work, out, own_clock=False):
    """What every guest has: two processors under TCG, no devices but the
    console on virtio (its log in WORK), this machine's root, read-only,
    and the shared folder.

    OWN_CLOCK gives the guest a clock of its own, for a driver with a
    deadline: under TCG the guest's clock is this machine's, and runs on
    while a busy machine gives QEMU no processor, so that a deadline the
    guest would meet with ease passes while it is not run at all. With
    -icount, the guest's time while it runs is its instructions counted, a
    nanosecond each (a 1 GHz processor, faster than TCG runs it, so that
    the guest sees its code run fast, never slow); only time it spends idle
    still follows this machine's clock. icount runs all processors on one
    thread, so that guest has one."""
    accel = (["-accel", "tcg", "-icount", "shift=0,sleep=on", "-smp", "1"] if own_clock
             else ["-accel", "tcg,thread=multi", "-smp", "2"])
    return [*accel, "-m", "1536", "-nodefaults", "-display", "none", "-no-reboot",
            "-kernel", str(kernel), "-initrd", str(initramfs), "-append", "console=hvc0 quiet panic=-1",
            "-device", "virtio-serial-pci", "-chardev", f"file,id=console,path={work}/console.log",
            "-device", "virtconsole,chardev=console",
            "-virtfs", "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap",
            "-virtfs", f"local,path={out},mount_tag=out,security_model=none"]


def wait_for_guest(qemu, seconds, started, work):
    """Waits for the guest to power off, SECONDS at most (emulation slows
    down many times over on a busy machine), then prints how long it ran and
    what its console said."""
    try:
        qemu.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        qemu.kill()
        qemu.wait()
    print(f"guest ran {time.monotonic() - started:.0f} s")
    print((work / "console.log").read_text(errors="replace"))


def connect_to(path):
    """A connection to one of QEMU's sockets, once QEMU has made it."""
    if not wait_for(lambda: os.path.exists(path), 30):
        raise RuntimeError(f"QEMU did not make {path}")
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(path)
    return connection


class EchoDevice:
    """The far end of a device: sends back whatever it is sent. It takes in
    all the while, whether or not the device takes the echo in yet: QEMU
    writes some devices' output whole, holding the guest until it has, and an
    echo that stopped taking in while it could not hand back would hold the
    guest for good."""

    def __init__(self, path):
        self.connection = connect_to(path)
        self.echoes = queue.Queue()

    def start(self):
        threading.Thread(target=self.take_in, daemon=True).start()
        threading.Thread(target=self.hand_back, daemon=True).start()

    def take_in(self):
        try:
            while got := self.connection.recv(65536):
                self.echoes.put(got)
        except OSError:
            pass  # QEMU has ended

    def hand_back(self):
        try:
            while True:
                self.connection.sendall(self.echoes.get())
        except OSError:
            pass


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def report(out, name):
    """Prints what the guest's run of NAME wrote, and checks that it passed."""
    log = out / f"{name}.log"
    print(log.read_text(errors="replace") if log.exists() else f"({name}.log missing)")
    status = out / f"{name}.status"
    check(f"in the guest, {name} passes", status.exists() and status.read_text().strip() == "0")


def has_in_order(values, wanted):
    position = 0
    for value in values:
        if position < len(wanted) and value == wanted[position]:
            position += 1
    return position == len(wanted)
