# A minimal Debian root, as a machine with nothing installed has it, for
# ./test --fresh-machine and ./package. Sourced, not run; needs root.

freshroot_mounts=()

# Prints the address this machine's own apt sources give for the Debian
# archive whose label is $1 (Debian, or Debian-Security): a local mirror or
# a proxy works for the root as it does here, and no host is named in this
# project.
freshroot_site() { # label
    apt-get indextargets --format '$(LABEL) $(SITE)' 2>/dev/null | awk -v label="$1" '$1 == label { print $2; exit }'
}

freshroot_outside=

# Sets freshroot_root to where the root for a run whose folder is $1 goes:
# in it, as "root", unless its path has white space in it, which debootstrap
# does not take (the root it makes there has no /bin/true); then in a folder
# of its own under /var/tmp, removed with the mounts.
freshroot_place() { # work
    case "$1" in
        *[[:space:]]*)
            mkdir -p /var/tmp/dovirar-roots
            freshroot_outside=$(mktemp -d /var/tmp/dovirar-roots/root.XXXXXX)
            freshroot_root=$freshroot_outside ;;
        *) freshroot_root=$1/root ;;
    esac
}

# Makes a minimal root of the release $1 (bookworm, trixie) in the folder $2,
# with the updates a machine installed today has, and mounts into it what a
# booted machine has: processes, devices with pseudo-terminals of their own,
# shared memory. Nothing of this machine's packages or files. The log of
# debootstrap goes to $3.
freshroot_make() { # release root log
    local release=$1 root=$2 log=$3 mirror security
    mirror=$(freshroot_site Debian)
    security=$(freshroot_site Debian-Security)
    if [ -z "$mirror" ] || [ -z "$security" ]; then
        echo "This machine's apt sources name no Debian archive${mirror:+ for security updates} (apt-get indextargets);" >&2
        echo "a fresh root is made from the same archive as this machine's packages. Run apt-get update first." >&2
        return 1
    fi
    # A proxy that apt uses here serves the root too.
    local proxy=
    eval "$(apt-config shell proxy Acquire::http::Proxy)"
    http_proxy=${proxy:-${http_proxy:-}} debootstrap --variant=minbase "$release" "$root" "$mirror" >"$log" 2>&1 \
        || { tail -n 20 "$log" >&2; return 1; }
    [ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >"$root/etc/apt/apt.conf.d/01proxy"
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb $security $release-security main
EOF
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # The root is a mount of its own, private, as a booted machine's is: a
    # mount namespace made inside it (the Windows tests' wine runs) can then
    # keep its mounts to itself.
    mount --bind "$root" "$root"
    mount --make-private "$root"
    freshroot_mounts+=("$root")
    freshroot_mount "$root" proc proc /proc
    freshroot_mount "$root" sysfs sysfs /sys
    freshroot_mount "$root" tmpfs tmpfs /dev/shm mode=1777
    freshroot_mount "$root" devpts devpts /dev/pts newinstance,ptmxmode=0666,mode=620
    ln -sf pts/ptmx "$root/dev/ptmx"
    freshroot_mount "$root" tmpfs tmpfs /tmp mode=1777
}

freshroot_mount() { # root type source target [options]
    mkdir -p "$1$4"
    mount -t "$2" ${5:+-o "$5"} "$3" "$1$4"
    freshroot_mounts+=("$1$4")
}

# Undoes the mounts, the last first, and removes a root made outside its
# run's folder; for an EXIT trap.
freshroot_unmount() {
    local i
    for ((i = ${#freshroot_mounts[@]} - 1; i >= 0; i--)); do
        umount -l "${freshroot_mounts[i]}" 2>/dev/null || true
    done
    freshroot_mounts=()
    [ -z "$freshroot_outside" ] || rm -rf --one-file-system "$freshroot_outside"
    freshroot_outside=
}

# Runs a command in the root $1 as root, with an environment of its own.
freshroot_run() { # root command...
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
