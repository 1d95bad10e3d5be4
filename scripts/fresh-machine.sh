#!/usr/bin/env bash
# Proves ./run and ./test on a machine that has nothing installed: for each
# Debian release named (bookworm, trixie; with none, both), a minimal root
# made with debootstrap, a clone of this repository's HEAD inside it, ./run's
# install and build step, then the whole ./test. Run as root through
# ./test --fresh-machine [RELEASE]; it takes a while, and is not part of the
# default ./test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

[ "$(id -u)" -eq 0 ] || { echo "fresh-machine: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
for release in "${releases[@]}"; do
    case "$release" in
        bookworm | trixie) ;;
        *) echo "fresh-machine: no such release: $release (bookworm or trixie)" >&2; exit 2 ;;
    esac
done
dovirar_install debootstrap git

if [ ${#releases[@]} -gt 1 ]; then
    for release in "${releases[@]}"; do
        started=$SECONDS
        "$0" "$release" || exit 1
        echo "$release: passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
        echo
    done
    exit 0
fi
release=${releases[0]}

work=$PWD/build-fresh/$release
root=$work/root
mirror=http://deb.debian.org/debian
mounts=()
cleanup() {
    local mount
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
echo "A minimal Debian $release root in $root ..."
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
# The updates that a machine installed today has.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb http://deb.debian.org/debian-security $release-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"

# What a booted machine has: processes, devices with pseudo-terminals of
# their own, shared memory. Nothing of this machine's packages or files.
mount_in() { # type source target [options]
    mkdir -p "$root$3"
    mount -t "$1" ${4:+-o "$4"} "$2" "$root$3"
    mounts+=("$root$3")
}
mount_in proc proc /proc
mount_in sysfs sysfs /sys
mount_in tmpfs tmpfs /dev/shm mode=1777
mount_in devpts devpts /dev/pts newinstance,ptmxmode=0666,mode=620
ln -sf pts/ptmx "$root/dev/ptmx"
mount_in tmpfs tmpfs /tmp mode=1777

git clone -q --no-hardlinks . "$root/root/dovirar"
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo
echo "./run, with no display: installs what running needs, builds, and says that there is no display ..."
status=0
in_root bash -c 'cd /root/dovirar && ./run' >"$work/run.log" 2>&1 || status=$?
tail -n 3 "$work/run.log"
if [ "$status" -ne 1 ] || ! grep -q 'no display' "$work/run.log"; then
    echo "FAIL: ./run did not build up to the display check (status $status; see $work/run.log)"
    exit 1
fi
in_root /root/dovirar/build/src/app/dovirar --version \
    || { echo "FAIL: the program ./run built does not start"; exit 1; }
echo "PASS: ./run installs, builds and starts on a fresh machine"

echo
echo "./test, the whole suite ..."
if ! in_root bash -c 'cd /root/dovirar && CI=true ./test' >"$work/test.log" 2>&1; then
    tail -n 40 "$work/test.log"
    echo "FAIL: ./test on a fresh machine (see $work/test.log)"
    exit 1
fi
grep -E 'tests passed|tests failed' "$work/test.log"
echo "PASS: ./test passes on a fresh Debian $release machine"
