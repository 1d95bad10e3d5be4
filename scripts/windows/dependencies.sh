# What the Windows build needs beside the toolchain, each built with
# MinGW-w64 from Debian's own source of the version this machine has: Qt's
# base, against this machine's host tools (moc, rcc, uic), and libtelnet.
# Sourced, not run.
#
# Each build is kept outside the tree, under $DOVIRAR_CACHE (by default
# ~/.cache/dovirar), in a folder named by the source's version and a hash of
# its configuration and the toolchain, so that a second run, or a second
# clone, takes it as it is.

# What is built: Core, Gui, Widgets, Network (TLS through Windows's own
# schannel), Test and the windows platform plugin, and nothing else.
#  - Debian's repacked source has no wintab.h: no tablet events.
#  - Direct2D off needs DirectWrite 3 off beside it, or qwindows.dll does
#    not link (6.4).
windows_qt_configuration=(
    -release -optimize-size -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-feature-sql -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent
    -no-feature-direct2d -no-feature-directwrite3
    -no-feature-openssl -schannel
)

# Unpacks Debian's source of the package $1 at the version $2 (or the
# release's own, with no version) from the release $4 (this machine's, with
# none) into the folder $3, and prints the path of the tree. apt-get source needs a deb-src
# list, which a machine's own sources may not have: one made from the same
# archive serves it, with lists of its own, leaving the machine's apt state
# alone.
windows_debian_source() { # package version folder [release]
    local package=$1 version=$2 tmp=$3 codename=${4:-} mirror
    mirror=$(apt-get indextargets --format '$(LABEL) $(SITE)' 2>/dev/null | awk '$1 == "Debian" { print $2; exit }')
    [ -n "$codename" ] || codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    chmod 755 "$tmp"
    mkdir -p "$tmp/lists/partial"
    echo "deb-src $mirror $codename main" >"$tmp/sources.list"
    local apt=(-o Dir::Etc::SourceList="$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$tmp/lists")
    echo "$package ${version:-of $codename} for Windows: its source from $mirror ..." >&2
    apt-get "${apt[@]}" update -qq >&2
    (cd "$tmp" && apt-get "${apt[@]}" source -qq "$package${version:+=$version}" >"$tmp/source.log" 2>&1) \
        || { tail -n 20 "$tmp/source.log" >&2; return 1; }
    find "$tmp" -maxdepth 1 -type d -name "$package-*" | head -n 1
}

# The folder in the cache for what is built from the package $1 at the
# version $2 with the settings that follow.
windows_cached() { # package version settings...
    local package=$1 version=$2 key
    shift 2
    key=$(printf '%s\n' "$version" "$@" "$(cat "$PWD/scripts/windows/toolchain.cmake")" \
        "$(x86_64-w64-mingw32-g++-posix -dumpfullversion)" | sha256sum | cut -c1-12)
    echo "${DOVIRAR_CACHE:-$HOME/.cache/dovirar}/$package-windows-${version//[:+~]/_}-$key"
}

# Sets windows_qt to the installed Qt for Windows, building it first where
# the cache has none. Needs the toolchain installed.
windows_qt_build() {
    local version source tmp toolchain=$PWD/scripts/windows/toolchain.cmake
    version=$(dpkg-query -W -f='${source:Version}\n' qt6-base-dev | head -n 1)
    windows_qt=$(windows_cached qt6-base "$version" "${windows_qt_configuration[@]}")
    [ -f "$windows_qt/.complete" ] && return 0

    tmp=$(mktemp -d "${TMPDIR:-/tmp}/dovirar-qt.XXXXXX")
    source=$(windows_debian_source qt6-base "$version" "$tmp")
    echo "Qt $version for Windows: configuring and building (3 minutes on fifteen cores, ~25 on two) ..."
    rm -rf "$windows_qt"
    mkdir -p "$tmp/build"
    (cd "$tmp/build" && "$source/configure" -prefix "$windows_qt" -xplatform win32-g++ -qt-host-path /usr \
        "${windows_qt_configuration[@]}" -- \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake) \
        >"$tmp/configure.log" 2>&1 || { tail -n 40 "$tmp/configure.log" >&2; return 1; }
    cmake --build "$tmp/build" >"$tmp/build.log" 2>&1 || { grep -m 20 -B 5 'error' "$tmp/build.log" >&2; return 1; }
    cmake --install "$tmp/build" >"$tmp/install.log" 2>&1 || { tail -n 20 "$tmp/install.log" >&2; return 1; }
    touch "$windows_qt/.complete"
    rm -rf "$tmp"
}

# Sets windows_libtelnet to libtelnet for Windows, built from Debian 13's
# source (0.23), one C file, as a static library with a pkg-config file that
# points at it. Debian 13's, not this machine's: the archive here no longer
# serves Debian 12's source of it (0.21), and 0.23 keeps 0.21's interface.
windows_libtelnet_build() {
    local source tmp
    windows_libtelnet=$(windows_cached libtelnet trixie static)
    [ -f "$windows_libtelnet/.complete" ] && return 0
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/dovirar-libtelnet.XXXXXX")
    source=$(windows_debian_source libtelnet "" "$tmp" trixie)
    rm -rf "$windows_libtelnet"
    mkdir -p "$windows_libtelnet/include" "$windows_libtelnet/lib/pkgconfig"
    x86_64-w64-mingw32-gcc-posix -O2 -c "$source/libtelnet.c" -I"$source" -o "$tmp/libtelnet.o"
    x86_64-w64-mingw32-ar rcs "$windows_libtelnet/lib/libtelnet.a" "$tmp/libtelnet.o"
    cp "$source/libtelnet.h" "$windows_libtelnet/include/"
    cat >"$windows_libtelnet/lib/pkgconfig/libtelnet.pc" <<PC
prefix=$windows_libtelnet
Name: libtelnet
Description: Telnet's framing, from Debian's source
Version: $(basename "$source" | sed 's/^libtelnet-//')
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -ltelnet
PC
    touch "$windows_libtelnet/.complete"
    rm -rf "$tmp"
}

# The packages the Windows build needs from Debian: the MinGW-w64 toolchain
# with POSIX threads, wine to run what it builds, wixl for the installer,
# and what Qt's host tools and the sources need.
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 wixl dpkg-dev qt6-base-dev qt6-base-dev-tools libtelnet-dev cmake ninja-build pkgconf)

# Configures and builds the tree for Windows in the folder $1, with the CMake
# options that follow, against the cached Qt and libtelnet (built first
# where the cache has none).
windows_build() { # folder options...
    local dir=$1
    shift
    windows_qt_build
    windows_libtelnet_build
    PKG_CONFIG_LIBDIR=$windows_libtelnet/lib/pkgconfig cmake -S . -B "$dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/toolchain.cmake" -DCMAKE_PREFIX_PATH="$windows_qt;$windows_libtelnet" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        "$@" >/dev/null
    cmake --build "$dir"
}
