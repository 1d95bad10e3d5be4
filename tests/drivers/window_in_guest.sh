#!/usr/bin/env bash
# usage: window_in_guest.sh DOVIRAR XCLOSE: run in the guest machine. The
# program with no variables set, in a real window on Xvfb: COM1: is the
# guest's UART, whose far end the host plays as an echo. A line typed and
# sent comes back on Receive.
set -u
dovirar=$1 xclose=$2
source "$(dirname "$0")/../e2e/harness.sh"
require Xvfb xdotool xclip
start_xvfb
# Program start takes seconds in a guest without hardware acceleration.
env XDG_CURRENT_DESKTOP= "$dovirar" 2>"$work/dovirar.err" &
app=$!
pids+=("$app")
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^ZOR Test$' | head -n 1)
check "the program opens its window in the guest" test -n "$window" || finish
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
click() { xdotool mousemove --window "$window" $(($1 * width / 220)) $(($2 * width / 220)) click 1; }
text_box() {
    click 100 33
    xdotool key ctrl+a ctrl+c
    timeout 20 xclip -selection clipboard -o
}
# What the UART has taken in since the guest started, as its driver counts it.
uart_received() { sed -n -E 's/^1: uart:.* rx:([0-9]+).*/\1/p' /proc/tty/driver/serial; }
click 24 80
click 100 33
xdotool key ctrl+a
xdotool type --delay 20 'through the 8250'
before=$(uart_received)
click 56 132
arrived() { [ "$(uart_received)" -ge $((before + 16)) ]; }
check "a line sent on COM1: comes back through the UART's echo" within 20 arrived
click 160 132
check "and Receive shows it" test "$(text_box)" = 'through the 8250'
check "with no error box" test -z "$(xdotool search --onlyvisible --name '^dovirar$')"
# Closing (the port's drain, the program's exit) is many times slower under emulation.
close_patience=10
close_window
check "the window closes with status 0" test $? -eq 0
finish
