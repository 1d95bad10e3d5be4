#!/usr/bin/env bash
# The real window worked by an assistive tool over AT-SPI, on a private
# Xvfb and a private session bus: the tool's "Toggle" and "Press" run each
# handler once, as a click does, and the port choices describe what they
# open. COM1: is a simulated device on a pseudo-terminal, COM2: one on the
# network that reports every modem line it is given.
#
# usage: dbus-run-session -- atspi_e2e.sh DOVIRAR DOVIRAR_SIM XCLOSE ATSPI_CLIENT
set -u
dovirar=$1 sim=$2 xclose=$3 client=$4

passed=0 failed=0
check() { # description, then a command that must succeed
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1)); echo "PASS: $what"
    else
        failed=$((failed + 1)); echo "FAIL: $what"
        return 1
    fi
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: no session bus (run under dbus-run-session)"; exit 1; }
for tool in Xvfb xdotool /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (./test installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

poll_until() { # tries command...: every 50 ms, TRIES times at most
    local tries=$1
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}
eventually() { poll_until 200 "$@"; } # up to ten seconds

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
eventually test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# The accessibility bus that assistive tools and programs meet on.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)

start_device() { # name [option...]: sets the variable of that name to the device's path (or port)
    local name=$1
    shift
    "$sim" "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    eventually test -s "$work/$name.log" || return 1
    printf -v "$name" '%s' "$(head -n 1 "$work/$name.log")"
}
start_device local && start_device net --rfc2217 0 || { echo "FAIL: simulated devices did not start"; exit 1; }
net="rfc2217://127.0.0.1:$net"
reports() { tail -n +2 "$work/net.log" | grep -cx -- "$1"; }
reported() { [ "$(reports "$1")" -ge 1 ]; }
holds() { ls -l "/proc/$app/fd" 2>/dev/null | grep -q -- "-> $local\$"; }

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 DOVIRAR_COM1=$local DOVIRAR_COM2=$net "$dovirar" 2>"$work/dovirar.err" &
app=$!
pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^ZOR Test$' | head -n 1)
check "the window appears" test -n "$window" || { sed 's/^/  dovirar: /' "$work/dovirar.err"; finish; }

tool() { /usr/bin/python3 "$client" "$@"; }
described=$(tool "COM1:")
check "COM1:'s description names its device ($described)" test "$described" = "$local, named by DOVIRAR_COM1"
described=$(tool "COM2:")
check "COM2:'s description names its address ($described)" test "$described" = "$net, named by DOVIRAR_COM2"

tool "COM1:" Toggle
check "\"Toggle\" on COM1: opens its device" eventually holds
tool "COM2:" Toggle
check "\"Toggle\" on COM2: opens the network device, at 9600 8N1" eventually reported 'baud 9600 8N1'
check "and lets the first device go" eventually bash -c "! ls -l /proc/$app/fd | grep -q -- '-> $local\$'"
tool "DTR enabled" Toggle
check "\"Toggle\" on DTR enabled raises DTR on the device" eventually reported 'DTR on'
tool "RTS enabled" Toggle
check "\"Toggle\" on RTS enabled raises RTS on the device" eventually reported 'RTS on'
tool "Send" Press
check "\"Press\" on Send sends the text box's one space" eventually reported 'received 1:  '
# Each handler ran in turn; a second run of any would have come before the Send.
check "one action, one run: COM2: opened once, DTR and RTS raised once each" \
    test "$(reports connected) $(reports 'DTR on') $(reports 'RTS on')" = "1 1 1"

"$xclose" "$window"
check "the window closes" eventually bash -c "! kill -0 $app 2>/dev/null" || kill "$app"
wait "$app"
check "with status 0" test $? -eq 0 || sed 's/^/  dovirar: /' "$work/dovirar.err"
finish
