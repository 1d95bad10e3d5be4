#!/usr/bin/env bash
# usage: package_check.sh SOURCE_DIR XCLOSE: builds the Debian binary
# package from a clean copy of the tree with dpkg-buildpackage (nocheck: the
# suite has run already), installs it with apt-get as a user would, checks
# that the installed program opens its window and that man finds both pages,
# then removes it again. Needs root; skipped (status 77) otherwise.
# ./package builds it the whole way, in a fresh root.
set -u
source=$1 xclose=$2

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' dovirar 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP: dovirar is installed already; this test would not leave it as it was"
    exit 77
fi

passed=0 failed=0
check() { # description, then a command that must succeed
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "PASS: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq dovirar >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# What git has of the tree, as a clone would have it, without the builds.
mkdir "$work/dovirar"
git -C "$source" ls-files -z --cached --others --exclude-standard \
    | (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$work/dovirar"
(cd "$work/dovirar" && DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b) \
    >"$work/build.log" 2>&1
deb=$(ls "$work"/dovirar_*.deb 2>/dev/null)
check "dpkg-buildpackage builds dovirar_<version>_<arch>.deb" bash -c '[[ "$1" =~ /dovirar_[0-9.]+_[a-z0-9]+\.deb$ ]]' _ "$deb"
[ "$failed" -eq 0 ] || { tail -n 30 "$work/build.log" | sed 's/^/  build: /'; echo "$passed passed, $failed failed"; exit 1; }
check "and its debug symbols apart, in dovirar-dbgsym" compgen -G "$work/dovirar-dbgsym_*.deb"

check "it depends on the toolkit's platform plugin, which no binary links" \
    bash -c 'dpkg-deb -f "$1" Depends | grep -q "qt6-qpa-plugins"' _ "$deb"
check "lintian finds nothing in the binary packages" \
    bash -c '"$1"/scripts/lintian-clean "${@:2}" >/dev/null' _ "$source" "$work"/*.deb
check "apt-get installs it" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
check "its AppStream metainfo validates" \
    bash -c '"$1"/scripts/validate-metainfo /usr/share/metainfo/*dovirar*.metainfo.xml >/dev/null' _ "$source"
check "its desktop entry validates" desktop-file-validate /usr/share/applications/dovirar.desktop
check "and names the program's own icon, installed where desktops look" \
    bash -c 'grep -qx "Icon=dovirar" /usr/share/applications/dovirar.desktop && test -s /usr/share/icons/hicolor/scalable/apps/dovirar.svg'
check "man finds dovirar(1)" man -w dovirar
check "man finds dovirar-sim(1)" man -w dovirar-sim
check "dovirar-sim --version prints the package's version" \
    test "$(/usr/bin/dovirar-sim --version)" = "dovirar-sim $(dpkg-query -W -f='${Version}' dovirar)"

# The installed program opens its window; no port is chosen, so none is opened.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
for attempt in 1 2 3; do
    DOVIRAR_COM1=/nonexistent DOVIRAR_COM2=/nonexistent /usr/bin/dovirar 2>"$work/dovirar.err" &
    app=$!
    pids+=("$app")
    window=$(timeout 10 xdotool search --sync --onlyvisible --name '^ZOR Test$' | head -n 1)
    [ -n "$window" ] && break
    grep -q 'could not connect to display' "$work/dovirar.err" || break
done
check "the installed /usr/bin/dovirar opens its window" test -n "$window"
close_window() {
    for attempt in 1 2 3 4 5; do
        "$xclose" "$window"
        for _ in $(seq 20); do kill -0 "$app" 2>/dev/null || break 2; sleep 0.05; done
    done
    wait "$app"
}
check "and closes" close_window

# Qt Network is no part of the program's start: the network lines come from
# the module, loaded when a network port is first opened.
check "the program links no Qt Network" bash -c '! ldd /usr/bin/dovirar | grep -q Qt6Network'
check "its network module does" bash -c 'ldd /usr/lib/*/dovirar/dovirar-network.so | grep -q Qt6Network'
/usr/bin/dovirar-sim --rfc2217 0 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.log" ] && break; sleep 0.05; done
DOVIRAR_COM1="rfc2217://127.0.0.1:$(head -n 1 "$work/sim.log")" /usr/bin/dovirar 2>"$work/dovirar.err" &
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^ZOR Test$' | head -n 1)
# COM1: sits at (24, 80) of a window 220 pixels wide, whatever it grew to.
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
xdotool mousemove --window "$window" $((24 * width / 220)) $((80 * width / 220)) click 1
opened() { for _ in $(seq 200); do grep -q 'baud 9600 8N1' "$work/sim.log" && return 0; sleep 0.05; done; return 1; }
check "and the installed program opens an rfc2217:// port through it" opened
check "and closes after" close_window

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq dovirar >/dev/null 2>&1
check "apt-get removes it, leaving nothing of it" \
    bash -c '! dpkg-query -W -f="\${Status}" dovirar 2>/dev/null | grep -q installed && [ ! -e /usr/bin/dovirar ]'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
