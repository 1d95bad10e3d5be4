#!/usr/bin/env bash
# ./package windows [bookworm | trixie]: dovirar's Windows installer, built
# from Debian's own packages, and proven under wine.
#   1. installs the MinGW-w64 toolchain, wine and wixl from Debian;
#   2. builds Qt's base and libtelnet for Windows from Debian's sources, or
#      takes them from the cache (scripts/windows/dependencies.sh);
#   3. builds the program for Windows and makes dist/windows/dovirar-VERSION-x64.msi;
#   4. installs it under wine, does a round trip on COM1: in its real
#      window, and uninstalls it (tests/windows/installer_check.sh).
# With a release named, all of it runs on a clone of HEAD in a fresh minimal
# root of that release, as on a machine with nothing installed, and the
# installer is copied out to dist/windows-RELEASE/. Needs root. Only where
# Qt is 6.4 (Debian 12) for now: see windows_qt_supported.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
source scripts/windows/dependencies.sh

if [ $# -gt 0 ]; then
    case "$1" in
        bookworm | trixie) release=$1 ;;
        *) echo "usage: ./package windows [bookworm | trixie]" >&2; exit 2 ;;
    esac
    [ "$(id -u)" -eq 0 ] || { echo "package: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
    source scripts/freshroot.sh
    dovirar_install debootstrap git
    work=$PWD/build-package/windows-$release
    dist=$PWD/dist/windows-$release
    trap freshroot_unmount EXIT
    rm -rf "$work" "$dist"
    mkdir -p "$work" "$dist"
    freshroot_place "$work"
    root=$freshroot_root
    echo "windows on $release: a minimal root ..."
    freshroot_make "$release" "$root" "$work/debootstrap.log"
    git clone -q --no-hardlinks . "$root/root/dovirar"
    freshroot_run "$root" apt-get update -qq >"$work/apt.log" 2>&1
    freshroot_run "$root" bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        ca-certificates git' >>"$work/apt.log" 2>&1
    echo "windows on $release: ./package windows in it ..."
    started=$SECONDS
    if ! freshroot_run "$root" bash -c 'cd /root/dovirar && ./package windows' >"$work/package.log" 2>&1; then
        echo "FAIL: ./package windows on a fresh $release root (see $work/package.log)" >&2
        tail -n 30 "$work/package.log" >&2
        exit 1
    fi
    cp "$root"/root/dovirar/dist/windows/*.msi "$dist/"
    echo "windows on $release: built and proven in $((SECONDS - started)) s"
    ls "$dist"/*.msi
    exit 0
fi

# What the host tools and the sources need (debian/control, for building
# alone), and the toolchain, wine and wixl.
dovirar_install_build_deps nocheck
dovirar_install $(dovirar_packages_in tests/windows/packages)
step=$SECONDS
windows_package
echo "windows: $(basename "$windows_msi") built in $((SECONDS - step)) s"
step=$SECONDS
tests/windows/installer_check.sh "$windows_msi"
echo "windows: the installer proven under wine in $((SECONDS - step)) s"
ls "$windows_msi"
