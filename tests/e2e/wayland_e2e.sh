#!/usr/bin/env bash
# The program on a Wayland desktop: weston, nested in a private Xvfb, with
# XWayland beside it, as GNOME and KDE run. Started as a desktop starts it,
# with nothing chosen, it opens its window through XWayland, where weston's
# window manager draws a title bar that honours a window of one size. A
# maximize or minimize request leaves it running at its size, and a close
# ends it through its usual closing, with status 0. It saves a picture of
# the window on weston as OUTPUT_DIR/tile-wayland.png.
#
# usage: wayland_e2e.sh DOVIRAR DOVIRAR_SIM XCLOSE OUTPUT_DIR
set -u
dovirar=$1 sim=$2 xclose=$3 output=$4

source "$(dirname "$0")/harness.sh"
require Xvfb weston Xwayland xdotool xwininfo wmctrl import convert
start_xvfb
outer=$DISPLAY

# weston on a plain background, without animations, with XWayland.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '%s\n' '[core]' 'xwayland=true' '[shell]' 'background-color=0xff204060' 'panel-position=none' \
    'locking=false' 'animation=none' 'close-animation=none' 'startup-animation=none' 'focus-animation=none' \
    >"$work/weston.ini"
DISPLAY=$outer weston --backend=x11-backend.so --use-pixman --socket=dovirar-test --width=800 --height=600 \
    --config="$work/weston.ini" >"$work/weston.log" 2>&1 &
pids+=($!)
# weston logs its output's X window on the outer server, and XWayland's display.
logged() { sed -n "s/.*$1\$/\1/p" "$work/weston.log"; }
started() {
    output_window=$(logged 'x11 output .*, window id \([0-9]*\)')
    xwayland=$(logged 'xserver listening on display \(:[0-9]*\)')
    [ -n "$output_window" ] && [ -n "$xwayland" ]
}
eventually started || { echo "FAIL: weston did not start"; sed 's/^/  weston: /' "$work/weston.log"; exit 1; }

start_device device --rfc2217 0 || { echo "FAIL: the simulated device did not start"; exit 1; }

# As a Wayland desktop starts a program: both displays, no platform chosen.
export DISPLAY=$xwayland WAYLAND_DISPLAY=dovirar-test
env -u QT_QPA_PLATFORM DOVIRAR_COM1="rfc2217://127.0.0.1:$device" \
    "$dovirar" 2>"$work/dovirar.err" &
app=$!
pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^ZOR Test$' | head -n 1)
check "the window opens through XWayland" test -n "$window" || { sed 's/^/  dovirar: /' "$work/dovirar.err"; finish; }
size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
opened=$(size)
scale_width=${opened%x*}
click() { # x y, in pixels of the layout as drawn, at 96 dpi and no growth
    xdotool mousemove --window "$window" $(($1 * scale_width / 220)) $(($2 * scale_width / 220)) click 1
}
viewable() { xwininfo -id "$window" | grep -q 'Map State: IsViewable'; }

# weston's window manager maximizes even a window of one size on request.
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
click 24 80 # COM1:, so that a live program shows it
check "after a maximize request, the program goes on and opens COM1:" eventually reported device 'baud 9600 8N1'
now=$(size)
check "still running, at its size ($opened, now $now)" bash -c '[ "$1" = "$2" ] && kill -0 "$3"' _ "$opened" "$now" "$app"

xdotool windowminimize "$window"
check "after a minimize request, the window is there again" eventually viewable
click 160 80 # DTR enabled
check "and its controls work" eventually reported device 'DTR on'

# A picture of the window on weston, for the table of settings: the box
# around the window's own colour, grown by weston's title bar and border.
# The clicks went to XWayland, so weston's own pointer never left the
# output's top left corner: it is painted over first.
if DISPLAY=$outer import -window "$output_window" "$work/weston.png"; then
    convert "$work/weston.png" -fill '#204060' -draw 'rectangle 0,0 31,31' "$work/weston.png"
    read -r w h x y < <(convert "$work/weston.png" -fuzz 2% -fill black +opaque '#efefef' -trim \
        -format '%w %h %X %Y' info: | tr -d '+')
    convert "$work/weston.png" -crop "$((w + 24))x$((h + 48))+$((x - 12))+$((y - 36))" +repage \
        -background white -gravity south -splice 0x24 -pointsize 14 \
        -annotate +0+4 "Wayland desktop (weston, XWayland)" "$output/tile-wayland.png"
fi

close_window # as the title bar's close button does
check "closing ends the program, with status 0" test $? -eq 0 || sed 's/^/  dovirar: /' "$work/dovirar.err"
check "having closed the port as it went" eventually reported device 'disconnected'
finish
