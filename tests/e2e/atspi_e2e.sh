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

source "$(dirname "$0")/harness.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: no session bus (run under dbus-run-session)"; exit 1; }
require Xvfb xdotool /usr/libexec/at-spi-bus-launcher
start_xvfb
# The accessibility bus that assistive tools and programs meet on.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)

start_device local && start_device net --rfc2217 0 || { echo "FAIL: simulated devices did not start"; exit 1; }
net="rfc2217://127.0.0.1:$net"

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
check "\"Toggle\" on COM1: opens its device" eventually holds "$app" "$local"
tool "COM2:" Toggle
check "\"Toggle\" on COM2: opens the network device, at 9600 8N1" eventually reported net 'baud 9600 8N1'
check "and lets the first device go" eventually not holds "$app" "$local"
tool "DTR enabled" Toggle
check "\"Toggle\" on DTR enabled raises DTR on the device" eventually reported net 'DTR on'
tool "RTS enabled" Toggle
check "\"Toggle\" on RTS enabled raises RTS on the device" eventually reported net 'RTS on'
tool "Send" Press
check "\"Press\" on Send sends the text box's one space" eventually reported net 'received 1:  '
# Each handler ran in turn; a second run of any would have come before the Send.
check "one action, one run: COM2: opened once, DTR and RTS raised once each" \
    test "$(reports net connected) $(reports net 'DTR on') $(reports net 'RTS on')" = "1 1 1"

close_window
check "the window closes, with status 0" test $? -eq 0 || sed 's/^/  dovirar: /' "$work/dovirar.err"
finish
