#!/usr/bin/env bash
# The Windows installer under wine, as a user at a bench meets it: it
# installs without a question, puts the program and its Start menu entry in
# place, and the installed program does a round trip on COM1: in a real
# window (Xvfb, wine's own X11 driver, Qt's windows platform): choose COM1:,
# type, Send, the device receives the line byte for byte; the device
# answers, Receive shows it; the window closes with status 0. Then it
# uninstalls and leaves nothing behind.
# COM1 is one end of a null-modem pair of pseudo-terminals (socat); the
# test plays the device on the other. Runs in a wine prefix of its own,
# through winerun.
# Usage: installer_check.sh INSTALLER.msi LIBRARY-FOLDERS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
socat_pid=
cleanup() {
    [ -z "$socat_pid" ] || kill "$socat_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ "${1:-}" != --inside ]; then
    msi=$(readlink -f "$1")
    socat pty,raw,echo=0,link="$work/com1" pty,raw,echo=0,link="$work/device" 2>"$work/socat.log" &
    socat_pid=$!
    for _ in $(seq 100); do [ -e "$work/com1" ] && [ -e "$work/device" ] && break; sleep 0.05; done
    DOVIRAR_WINEPREFIX=$work/wine DOVIRAR_WINEPATH= \
        "$here/winerun" --com 1="$(readlink -f "$work/com1")" -- \
        bash "$here/installer_check.sh" --inside "$msi" "$(readlink -f "$work/device")"
    exit
fi
shift
msi=$1 device=$2
failures=0
check() { # what command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
not() { ! "$@"; }
eventually() { local _; for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }
windows_path() { echo "Z:${1//\//\\}"; }
installed="$WINEPREFIX/drive_c/Program Files/dovirar"
# Wine puts the Start menu entry among the user's programs.
start_menu_entry() { find "$WINEPREFIX/drive_c" -name 'ZOR Test (dovirar).lnk' | grep -q .; }

# The display first: wine's desktop takes the display that its first
# program met, for the whole session.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WINEPREFIX/display" 2>"$WINEPREFIX/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
eventually test -s "$WINEPREFIX/display"
export DISPLAY=:$(cat "$WINEPREFIX/display")

wine msiexec /i "$(windows_path "$msi")" /qn
check "msiexec /i /qn installs the program in Program Files\\dovirar" test -f "$installed/dovirar.exe"
check "with Qt's windows platform beside it" test -f "$installed/platforms/qwindows.dll"
check "and a Start menu entry" start_menu_entry
version=$(wine "C:\\Program Files\\dovirar\\dovirar.exe" --version 2>/dev/null | tr -d '\r')
check "the installed program answers --version ($version)" test "$version" = "dovirar $(basename "$msi" | sed 's/^dovirar-\(.*\)-x64.msi$/\1/')"

# The real window.
exec 8<>"$device"
wine "C:\\Program Files\\dovirar\\dovirar.exe" -platform windows 2>"$WINEPREFIX/dovirar.err" &
app=$!
window=$(timeout 60 xdotool search --sync --name '^ZOR Test$' | head -n 1)
check "the window titled \"ZOR Test\" appears" test -n "$window"
width=$(xwininfo -id "$window" | sed -n 's/^ *Width: //p')
xdotool windowfocus --sync "$window" || true
at() { echo mousemove --window "$window" $(( $1 * width / 220 )) $(( $2 * width / 220 )) click 1; }
: >"$WINEPREFIX/received"
( timeout 30 cat <&8 >"$WINEPREFIX/received" ) &
reader=$!
xdotool $(at 24 80) # COM1:
sleep 1
xdotool $(at 100 33) key ctrl+a type --delay 20 'ATI hello, dovirar'
xdotool $(at 56 132) # Send
check "the typed line reaches the device byte for byte" \
    eventually bash -c '[ "$(cat "$1")" = "ATI hello, dovirar" ]' _ "$WINEPREFIX/received"
kill "$reader" 2>/dev/null || true
printf 'OK from the device' >&8
sleep 0.5
xdotool $(at 160 132) # Receive
clipboard_has() { xdotool $(at 100 33) key ctrl+a ctrl+c; sleep 0.3; [ "$(timeout 5 xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
check "Receive shows the device's answer" eventually clipboard_has 'OK from the device'
xdotool key --window "$window" alt+F4
status=0
timeout 20 tail --pid="$app" -f /dev/null || status=124
wait "$app" || status=$?
check "the window closes and the program ends with status 0" test "$status" -eq 0
[ "$status" -eq 0 ] || sed 's/^/  dovirar: /' "$WINEPREFIX/dovirar.err"

wine msiexec /x "$(windows_path "$msi")" /qn
check "msiexec /x /qn removes the program's folder" test ! -e "$installed"
check "and the Start menu entry" not start_menu_entry
[ "$failures" -eq 0 ]
