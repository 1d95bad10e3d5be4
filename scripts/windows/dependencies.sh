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
#  - Direct2D off needs DirectWrite 3 off beside it on Qt 6.4, or
#    qwindows.dll does not link.
windows_qt_configuration=(
    -release -optimize-size -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-feature-sql -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent
    -no-feature-direct2d -no-feature-directwrite3
    -no-feature-openssl -schannel
)

# The Windows build is made where Qt is 6.4 (Debian 12). Debian 13's Qt
# 6.8.2 does not build for MinGW-w64 this way yet: with DirectWrite 3 off,
# or DirectWrite off, its font database is left half declared
# (QCustomFontFileLoader, IDWriteFontFace), and with both on it fails the
# same way, MinGW-w64's headers there not giving it what it looks for.
# Says so and fails where the Qt here is another.
windows_qt_supported() {
    local version
    version=$(dpkg-query -W -f='${source:Version}\n' qt6-base-dev | head -n 1)
    case "$version" in
        6.4.*) return 0 ;;
    esac
    echo "The Windows build needs Qt 6.4's base (Debian 12): Qt $version does not yet build for MinGW-w64 here" >&2
    return 1
}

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
    windows_qt_supported || return 1
    windows_qt=$(windows_cached qt6-base "$version" "${windows_qt_configuration[@]}")
    [ -f "$windows_qt/.complete" ] && return 0

    tmp=$(mktemp -d "${TMPDIR:-/tmp}/dovirar-qt.XXXXXX")
    source=$(windows_debian_source qt6-base "$version" "$tmp")
    echo "Qt $version for Windows: configuring and building (3 minutes on fifteen cores, about 16 on two) ..."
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
    windows_libtelnet=$(windows_cached libtelnet trixie static zlib)
    [ -f "$windows_libtelnet/.complete" ] && return 0
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/dovirar-libtelnet.XXXXXX")
    source=$(windows_debian_source libtelnet "" "$tmp" trixie)
    rm -rf "$windows_libtelnet"
    mkdir -p "$windows_libtelnet/include" "$windows_libtelnet/lib/pkgconfig"
    # With zlib, as Debian builds it, for MCCP's compressed streams.
    x86_64-w64-mingw32-gcc-posix -O2 -DHAVE_ZLIB -c "$source/libtelnet.c" -I"$source" -o "$tmp/libtelnet.o" || return 1
    x86_64-w64-mingw32-ar rcs "$windows_libtelnet/lib/libtelnet.a" "$tmp/libtelnet.o" || return 1
    cp "$source/libtelnet.h" "$windows_libtelnet/include/"
    cat >"$windows_libtelnet/lib/pkgconfig/libtelnet.pc" <<PC
prefix=$windows_libtelnet
Name: libtelnet
Description: Telnet's framing, from Debian's source
Version: $(basename "$source" | sed 's/^libtelnet-//')
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -ltelnet -lz
PC
    touch "$windows_libtelnet/.complete"
    rm -rf "$tmp"
}

# Configures and builds the tree for Windows in the folder $1, with the CMake
# options that follow, against the cached Qt and libtelnet (built first
# where the cache has none).
windows_build() { # folder options...
    local dir=$1
    shift
    windows_qt_build
    windows_libtelnet_build
    # What pkg-config found is looked for again: the cache may hold another
    # build of libtelnet now.
    PKG_CONFIG_LIBDIR=$windows_libtelnet/lib/pkgconfig cmake -S . -B "$dir" -G Ninja -U '*LIBTELNET*' \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/toolchain.cmake" -DCMAKE_PREFIX_PATH="$windows_qt;$windows_libtelnet" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        "$@" >/dev/null
    cmake --build "$dir"
}

# The folders a Windows program built here finds its libraries in under
# wine: Qt's, and the compiler's own (libstdc++, libgcc, winpthread, zlib).
windows_library_folders() {
    echo "$windows_qt/bin:$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)"):/usr/x86_64-w64-mingw32/lib"
}

# Builds the program and its tests for Windows in build-windows, and runs
# the tests under wine, in the prefix build-windows/wine, through
# tests/windows/winerun.
windows_test() {
    if ! windows_qt_supported; then
        echo "The Windows suite is left out on this release."
        return 0
    fi
    windows_build build-windows -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DDOVIRAR_WERROR=ON \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tests/windows/inwine"
    DOVIRAR_WINEPREFIX=$PWD/build-windows/wine DOVIRAR_WINEPATH=$(windows_library_folders) \
        tests/windows/winerun ctest --test-dir build-windows --output-on-failure -j"$(nproc)"
}

# Builds the program for Windows in build-windows-release and makes its
# installer, dist/windows/dovirar-VERSION-x64.msi, with wixl: the program,
# the seam's library and the network module, Qt's libraries and the plugins
# the program loads (the windows platform, its style, the TLS backends), and
# the compiler's runtime. Sets windows_msi to its path.
windows_package() {
    local stage version runtime
    windows_build build-windows-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDOVIRAR_WERROR=ON
    stage=$PWD/build-windows-release/stage
    rm -rf "$stage"
    cmake --install build-windows-release --prefix "$stage" >/dev/null
    cp "$windows_qt"/bin/Qt6{Core,Gui,Widgets,Network}.dll "$stage/"
    for plugin in platforms/qwindows styles/qwindowsvistastyle tls/qschannelbackend tls/qcertonlybackend; do
        mkdir -p "$stage/$(dirname "$plugin")"
        cp "$windows_qt/plugins/$plugin.dll" "$stage/$plugin.dll"
    done
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    cp "$runtime"/{libgcc_s_seh-1,libstdc++-6}.dll /usr/x86_64-w64-mingw32/lib/{libwinpthread-1,zlib1}.dll "$stage/"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows-release/CMakeCache.txt)
    mkdir -p dist/windows
    /usr/bin/python3 scripts/windows/wxs.py "$stage" "$version" build-windows-release/dovirar.wxs
    windows_msi=$PWD/dist/windows/dovirar-$version-x64.msi
    (cd "$stage" && wixl -a x64 -o "$windows_msi" ../dovirar.wxs)
}
