# Shared by ./run, ./test and ./bench: installs what is missing from Debian's
# packages and builds the project. Sourced, not run.

# debian/control is the one list of what building dovirar needs and, marked
# <!nocheck>, of what its tests need besides. The few tests that the package
# build never runs name what else they need beside themselves, in a file
# called packages: tests/drivers, tests/fuzz, tests/growth, tests/package, and
# benchmarks.

# clang's libFuzzer compiler, from tests/fuzz/packages.
DOVIRAR_FUZZ_CLANG=clang++-19

# Prints the packages that the file $1 names, one a line, without its comments.
dovirar_packages_in() { # file
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$1"
}

# Installs what is missing of debian/control's build dependencies: all of
# them, or with "nocheck" only what building needs; with --arch ARCH, what
# cross-building for ARCH needs, the architecture added to dpkg's first. As a
# user who is not root, prints the line that would install them and stops.
dovirar_install_build_deps() { # [--arch ARCH] [nocheck]
    local options=() add_arch= arch=
    if [ "${1:-}" = --arch ]; then
        arch=$2
        options=(-a "$arch")
        dpkg --print-foreign-architectures | grep -qx "$arch" || add_arch="dpkg --add-architecture $arch"
        shift 2
    fi
    [ $# -gt 0 ] && options+=(-P "$1")
    if [ -z "$add_arch" ] && command -v dpkg-checkbuilddeps >/dev/null \
        && dpkg-checkbuilddeps "${options[@]}" 2>/dev/null; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "dovirar needs what debian/control names first:" >&2
        [ -z "$add_arch" ] || echo "  sudo $add_arch && sudo apt-get update" >&2
        echo "  sudo apt-get build-dep -y ${options[*]} ./" >&2
        exit 1
    fi
    echo "Installing what debian/control names${1:+ for building alone}${arch:+, for $arch} ..."
    $add_arch
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq "${options[@]}" ./ >/dev/null
}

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
