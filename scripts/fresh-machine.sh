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
source scripts/freshroot.sh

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
trap freshroot_unmount EXIT
rm -rf "$work"
mkdir -p "$work"
freshroot_place "$work"
root=$freshroot_root
echo "A minimal Debian $release root in $root ..."
freshroot_make "$release" "$root" "$work/debootstrap.log"
git clone -q --no-hardlinks . "$root/root/dovirar"
in_root() { freshroot_run "$root" "$@"; }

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
echo "A plain cmake build, with only what building needs, as ./run left it ..."
in_root bash -c 'cd /root/dovirar && cmake -S . -B plain && cmake --build plain' >"$work/plain.log" 2>&1 \
    || { tail -n 20 "$work/plain.log"; echo "FAIL: a plain build with the build dependencies alone (see $work/plain.log)"; exit 1; }
grep 'is left out, for want of' "$work/plain.log" | sed 's/^-- /  /'
grep -q 'is left out, for want of' "$work/plain.log" \
    || { echo "FAIL: the plain build says of no test that it is left out (see $work/plain.log)"; exit 1; }
echo "PASS: it builds, and says which tests it leaves out for want of which tools"

echo
echo "./test, the whole suite ..."
if ! in_root bash -c 'cd /root/dovirar && CI=true ./test' >"$work/test.log" 2>&1; then
    tail -n 40 "$work/test.log"
    echo "FAIL: ./test on a fresh machine (see $work/test.log)"
    exit 1
fi
grep -E 'tests passed|tests failed' "$work/test.log"
echo "PASS: ./test passes on a fresh Debian $release machine"
