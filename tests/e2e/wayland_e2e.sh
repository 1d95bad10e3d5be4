#!/usr/bin/env bash
# The program on a Wayland desktop: weston, nested in a private Xvfb, with
# XWayland beside it, as GNOME and KDE run. Started as a desktop starts it,
# with nothing chosen, it opens its window through XWayland, where weston's
# window manager draws a title bar that honours a window of one size. A
# maximize or minimize request, and weston's own maximize and full-screen
# key bindings, leave it running at its size, and a close ends it through
# its usual closing, with status 0. Natively on Wayland, the maximize and
# minimize buttons of the title bar Qt draws leave it running, and its close
# button ends it with status 0, with a box up too. It saves a picture of the window on weston
# as OUTPUT_DIR/tile-wayland.png.
#
# usage: wayland_e2e.sh DOVIRAR DOVIRAR_SIM XCLOSE OUTPUT_DIR
set -u
dovirar=$1 sim=$2 xclose=$3 output=$4

source "$(dirname "$0")/harness.sh"
require Xvfb weston Xwayland xdotool xwininfo xev xprop wmctrl import convert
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

# weston's window manager maximizes even a window of one size on request:
# it moves the window to its corner, and the window's own hints then put it
# back where it was. A click sent in between lands where the window no
# longer is, so the click waits until the window has stayed put a while.
place() { xwininfo -id "$window" | awk '/Absolute upper-left/ {printf "%s ", $4} END {print ""}'; }
placed=$(place)
at_place() { [ "$(place)" = "$placed" ] && [ "$(size)" = "$opened" ]; }
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
eventually throughout 300 at_place
click 24 80 # COM1:, so that a live program shows it
check "after a maximize request, the program goes on and opens COM1:" eventually reported device 'baud 9600 8N1'
now=$(size)
check "still running, at its size ($opened, now $now)" bash -c '[ "$1" = "$2" ] && kill -0 "$3"' _ "$opened" "$now" "$app"

# weston's own key bindings maximize the window or fill the screen with it
# without telling XWayland of any state: the window is stretched, and asks
# for its size back. xev shows the stretch; the window's size, the return.
xev -id "$window" -event structure -event property >"$work/xev.log" 2>&1 &
pids+=($!)
# xev says nothing until an event comes: a property of the test's own, set
# until xev reports it, shows that it listens.
xev_listens() {
    xprop -id "$window" -f _DOVIRAR_TEST 8s -set _DOVIRAR_TEST listening
    grep -q PropertyNotify "$work/xev.log"
}
check "xev listens to the window" eventually xev_listens || finish
stretched_since() { # line of xev's log
    tail -n +"$1" "$work/xev.log" | grep -o 'width [0-9]*, height [0-9]*' | grep -vq "^width ${opened%x*}, height ${opened#*x}\$"
}
weston_key() { # keys, pressed on weston's output window, which has the keyboard while the pointer is over it
    DISPLAY=$outer xdotool mousemove 1000 760
    DISPLAY=$outer xdotool mousemove --window "$output_window" 400 20
    DISPLAY=$outer xdotool key "$1"
}
at_own_size() { [ "$(size)" = "$opened" ]; }
for binding in super+shift+m super+shift+f; do
    from=$(($(wc -l <"$work/xev.log") + 1))
    weston_key "$binding"
    check "weston's $binding stretches the window" eventually stretched_since "$from"
    check "and it is at its size again ($opened)" eventually at_own_size
done
check "and still running" kill -0 "$app"

# A picture of the window on weston, for the table of settings: the box
# around the window's own colour, grown by weston's title bar and border.
# weston's own pointer is put in the output's top left corner, and painted
# over there.
DISPLAY=$outer xdotool mousemove --window "$output_window" 0 0
if DISPLAY=$outer import -window "$output_window" "$work/weston.png"; then
    convert "$work/weston.png" -fill '#204060' -draw 'rectangle 0,0 31,31' "$work/weston.png"
    read -r w h x y < <(convert "$work/weston.png" -fuzz 2% -fill black +opaque '#efefef' -trim \
        -format '%w %h %X %Y' info: | tr -d '+')
    convert "$work/weston.png" -crop "$((w + 24))x$((h + 48))+$((x - 12))+$((y - 36))" +repage \
        -background white -gravity south -splice 0x24 -pointsize 14 \
        -annotate +0+4 "Wayland desktop (weston, XWayland)" "$output/tile-wayland.png"
fi

xdotool windowminimize "$window"
# weston 14 hides the window on a minimize request without a word to X
# (WM_STATE stays normal), so a program cannot take it back there; what X
# says is what is checked.
check "after a minimize request, X has the window shown again" eventually viewable
click 160 80 # DTR enabled
check "and its controls work" eventually reported device 'DTR on'

close_window # as the title bar's close button does
check "closing ends the program, with status 0" test $? -eq 0 || sed 's/^/  dovirar: /' "$work/dovirar.err"
check "having closed the port as it went" eventually reported device 'disconnected'

# Natively on Wayland, as QT_QPA_PLATFORM=wayland asks. weston ends a client
# whose maximized window is drawn at another size than it set. The program's
# requests are read in WAYLAND_DEBUG's log of them; the window's frame, in a
# picture of weston's output.
native() {
    WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland DOVIRAR_COM1=/nonexistent/dovirar-test-port "$dovirar" 2>"$work/native.err" &
    app=$!
    pids+=("$app")
}
frame() { # the largest patch of the window's colour (not black once painted), as "width height x y"
    DISPLAY=$outer import -window "$output_window" "$work/native.png" 2>/dev/null || return 1
    convert "$work/native.png" -fuzz 2% -fill white -opaque '#efefef' -fill black +opaque white \
        -define connected-components:verbose=true -connected-components 8 null: \
        | awk 'NR > 1 && !/[(]0%?,0%?,0%?[,)]|gray[(]0%?[)]/ && $4 > area { area = $4; box = $2 } END { if (box) print box }' \
        | tr 'x+' '  '
}
framed() { shown=$(frame) && [ "${shown%% *}" -gt 100 ]; }
asked() { grep -qE "xdg_toplevel[@#][0-9]+\.$1\(" "$work/native.err"; } # libwayland 1.21 writes @, 1.23 #
both_asked() { asked "$1" && asked "$2"; }
pointer_entries() { grep -cE "wl_pointer[@#][0-9]+\.enter\(" "$work/native.err"; }
title_button() { # its centre's distance from the frame's right edge, in Qt's own title bar [, the frame]
    local w h x y entries
    # Where the window is now: weston may put it back elsewhere after a maximize.
    shown=${2:-$(frame)} || return 1
    read -r w h x y <<<"$shown"
    entries=$(pointer_entries)
    DISPLAY=$outer xdotool mousemove 1000 760
    DISPLAY=$outer xdotool mousemove --window "$output_window" $((x + w - $1)) $((y + 15))
    # weston gives the window the pointer, and says so, before it gives it the click.
    eventually more_than "$entries" pointer_entries || { echo "  weston never gave the window the pointer"; return 1; }
    DISPLAY=$outer xdotool click 1
}
check "the previous window has left the desktop" eventually not framed || finish
# A program that cannot open its window (Qt's Wayland platform missing, say) ends at once.
framed_or_ended() { framed || ! kill -0 "$app" 2>/dev/null; }
native
eventually framed_or_ended
check "natively on Wayland, the window opens" framed \
    || { grep -v '^\[' "$work/native.err" | sed 's/^/  dovirar: /'; finish; }
native_size() { local w h rest; read -r w h rest <<<"$1"; echo "${w}x$h"; }
opened=$(native_size "$shown")
at_size() { frame >/dev/null && [ "$(native_size "$(frame)")" = "$opened" ] && kill -0 "$app"; }
check "its maximize button is pressed" title_button 40 || finish
check "its maximize button asks for the window maximized, and the program asks it back" \
    eventually both_asked set_maximized unset_maximized
check "still running, at its size ($opened)" eventually at_size
check "its close button is pressed" title_button 17 || finish
ends_with_0() {
    eventually not kill -0 "$app" 2>/dev/null || { kill "$app"; return 1; }
    wait "$app"
}
check "its close button ends it, with status 0" ends_with_0 || grep -v '^\[' "$work/native.err" | sed 's/^/  dovirar: /'
native
eventually framed_or_ended
check "natively on Wayland, the window opens again" framed || finish
check "its minimize button is pressed" title_button 63 || finish
check "its minimize button asks for the window minimized" eventually asked set_minimized
check "and the program does not end, watched for a second" throughout 1000 kill -0 "$app"
kill "$app"
wait "$app" 2>/dev/null

# A close while a box is up: the box's window is a second toplevel, titled
# as the program. COM1: names no device, so choosing it says so in a box.
box_up() { grep -qE 'xdg_toplevel[@#][0-9]+\.set_title\("dovirar"\)' "$work/native.err"; }
check "the previous window has left the desktop once more" eventually not framed || finish
native
eventually framed_or_ended
check "natively on Wayland, the window opens a third time" framed || finish
choose_com1() {
    local w h x y entries
    read -r w h x y <<<"$shown"
    entries=$(pointer_entries)
    DISPLAY=$outer xdotool mousemove 1000 760
    # Below the 30 pixels of Qt's own title bar, as click places it on X.
    DISPLAY=$outer xdotool mousemove --window "$output_window" $((x + 24 * w / 220)) $((y + 30 + 80 * w / 220))
    eventually more_than "$entries" pointer_entries || { echo "  weston never gave the window the pointer"; return 1; }
    DISPLAY=$outer xdotool click 1
}
window_frame=$shown
check "COM1: is chosen" choose_com1 || finish
check "and a box says that it names no device" eventually box_up || finish
# The window's own close button, where the window was: the box may be the
# larger of the two.
check "the window's close button is pressed with the box up" title_button 17 "$window_frame" || finish
check "that close ends the program, with status 0" ends_with_0 || grep -v '^\[' "$work/native.err" | sed 's/^/  dovirar: /'
finish
