# Shared by ./run, ./test and ./bench: installs what is missing from Debian's
# packages and builds the project. Sourced, not run.

# What building and running dovirar needs.
DOVIRAR_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libtelnet-dev fonts-liberation)

# What the tests need besides: an X server to drive the real window on, the
# tools that drive and read it, the desktop entry's validator, the faces
# that desktops give as their default font, a Wayland desktop (weston with
# XWayland, and Qt's own Wayland platform), an assistive tool's side of AT-SPI on a session bus of its own,
# network serial servers that no one here wrote (ser2net, sredird behind
# socat, pyserial's RFC 2217 server), clang's libFuzzer, and a guest machine
# with real serial drivers (QEMU, busybox for its first process, cpio to
# pack it, xz to unpack compressed kernel modules; the kernel is downloaded,
# never installed).
DOVIRAR_TEST_PACKAGES=(xvfb xdotool xclip x11-utils imagemagick pkg-config libxcb1-dev desktop-file-utils
    fonts-dejavu-core fonts-noto-core fonts-cantarell weston xwayland qt6-wayland wmctrl
    at-spi2-core python3-pyatspi dbus-daemon ser2net sredird socat python3-serial
    qemu-system-x86 busybox-static cpio xz-utils)

# clang's libFuzzer with its sanitizers. Version 19 is packaged for Debian 12
# and Debian 13 alike, where the unversioned clang differs (14 and 19).
DOVIRAR_FUZZ_CLANG=clang++-19
DOVIRAR_FUZZ_PACKAGES=(clang-19 libfuzzer-19-dev libclang-rt-19-dev)

# What the package test needs besides to build the Debian package from a
# copy of the tree (debhelper, git to list the tree), and the checks that
# the package, its metainfo and desktop entry pass. ./package builds it in a
# root of its own, from debian/control's build dependencies alone.
DOVIRAR_PACKAGE_PACKAGES=(dpkg-dev debhelper git file lintian appstream desktop-file-utils man-db)

# Prints the packages among "$@" that are not installed.
dovirar_missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' \
            || echo "$package"
    done
}

# Installs the packages among "$@" that are missing; as a user who is not
# root, prints the line that would install them and stops.
dovirar_install() {
    local missing
    mapfile -t missing < <(dovirar_missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "dovirar needs these packages first:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..."
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures and builds the tree in the folder $1 with the CMake options that
# follow; a tree configured before keeps what it built and takes the options anew.
dovirar_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}

# Builds the fuzz target over the RFC 2217 client with clang's libFuzzer,
# under ASan and UBSan, in build-fuzz/.
dovirar_build_fuzz() {
    dovirar_build build-fuzz -DCMAKE_CXX_COMPILER=$DOVIRAR_FUZZ_CLANG -DDOVIRAR_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug "$@"
}
