#!/usr/bin/env bash
# The real window on a real X server, worked only from outside, as a person
# would: xdotool clicks and types, xclip reads the text box, and two simulated
# devices on pseudo-terminals stand in for COM1: and COM2:.
#
# usage: window_e2e.sh DOVIRAR DOVIRAR_SIM XCLOSE OUTPUT_DIR
set -u
dovirar=$1 sim=$2 xclose=$3 output=$4

source "$(dirname "$0")/harness.sh"
require Xvfb xdotool xclip xwininfo xprop xev import convert montage
start_xvfb

# Everything a device has received so far, escaped as the simulator reports it.
device_received() { # name
    tail -n +2 "$work/$1.log" | sed -n -E 's/^received [0-9]+: //p' | tr -d '\n'
}

start_device com1 && start_device com2 || { echo "FAIL: simulated devices did not start"; exit 1; }
com2_device=${pids[-1]}

# Starts dovirar with the environment given as NAME=VALUE words and sets
# app and window. On a fresh Xvfb about one launch in twenty loses a race for
# the display ("could not connect to display"); such a launch is tried again.
launch() {
    local attempt
    for attempt in 1 2 3; do
        env "$@" "$dovirar" 2>"$work/dovirar.err" &
        app=$!
        pids+=("$app")
        window=$(timeout 10 xdotool search --sync --onlyvisible --name '^ZOR Test$' | head -n 1)
        [ -n "$window" ] && return 0
        kill "$app" 2>/dev/null
        wait "$app" 2>/dev/null
        grep -q 'could not connect to display' "$work/dovirar.err" || break
    done
    sed 's/^/  dovirar: /' "$work/dovirar.err"
    return 1
}
client_size() { # prints the window's client area as WIDTHxHEIGHT
    xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
# The desktops whose default fonts the window must fit: a screenshot of each,
# labelled, put together in one picture. The KDE route reads its font from a
# kdeglobals file of the test's own.
kde_font() { # font: prints a folder whose kdeglobals makes it the default
    local dir
    dir=$(mktemp -d "$work/kde.XXXX")
    printf '[General]\nfont=%s\n' "$1" >"$dir/kdeglobals"
    echo "$dir"
}
kde="XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 XDG_CONFIG_HOME="
design="Design metrics (Liberation Sans 8)"
settings=(
    "$design|${kde}$(kde_font 'Liberation Sans,8,-1,5,50,0,0,0,0,0')"
    "Qt generic default|XDG_CURRENT_DESKTOP="
    "GNOME (Sans 10)|XDG_CURRENT_DESKTOP=GNOME"
    "KDE (Noto Sans 10)|${kde}$(kde_font 'Noto Sans,10,-1,5,50,0,0,0,0,0')"
    "Cantarell 11|${kde}$(kde_font 'Cantarell,11,-1,5,50,0,0,0,0,0')"
    "Large text (Noto Sans 14)|${kde}$(kde_font 'Noto Sans,14,-1,5,50,0,0,0,0,0')"
    "QT_SCALE_FACTOR=1.5|XDG_CURRENT_DESKTOP= QT_SCALE_FACTOR=1.5"
    "QT_SCALE_FACTOR=2|XDG_CURRENT_DESKTOP= QT_SCALE_FACTOR=2"
    "Xft.dpi 144|XDG_CURRENT_DESKTOP="
)
proportional() { # width height: the height is the layout's for that width, to a pixel
    local off=$(( $1 * 2265 / 3300 - $2 ))
    [ "$off" -ge -1 ] && [ "$off" -le 1 ]
}
tiles=()
for setting in "${settings[@]}"; do
    name=${setting%%|*}
    read -r -a environment <<<"${setting#*|}"
    # A desktop that asks for 144 dpi says so in the X server's resources.
    [ "$name" = "Xft.dpi 144" ] && xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t144\n'
    launch "${environment[@]}" || { check "the window appears with $name" false; continue; }
    size=$(client_size)
    check "$name: the window keeps the layout's proportions ($size)" proportional ${size/x/ }
    if [ "$name" = "$design" ]; then
        check "$name: the client area is exactly 220 x 151" test "$size" = 220x151
    fi
    tile="$work/tile-${#tiles[@]}.png"
    import -window "$window" "$work/shot.png"
    convert "$work/shot.png" -background white -gravity south -splice 0x24 -pointsize 14 \
        -annotate +0+4 "$name" "$tile"
    tiles+=("$tile")
    close_window
    [ "$name" = "Xft.dpi 144" ] && xprop -root -remove RESOURCE_MANAGER
done
# Settings that other tests show, such as a Wayland desktop, come last.
for tile in "$output"/tile-*.png; do
    [ -e "$tile" ] && tiles+=("$tile")
done
# A picture for people to look at; each setting's checks are above.
montage "${tiles[@]}" -tile 4x -geometry +12+12 -background white \
    "$output/window-settings.png" 2>/dev/null

# The rest runs on Qt's generic default; clicks land where the window, grown
# for that font, really has its controls.
launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="$com1" DOVIRAR_COM2="$com2" \
    || { echo "FAIL: the window titled \"ZOR Test\" did not appear"; finish; }
check "the window titled \"ZOR Test\" appears" true
size=$(client_size)
scale_width=${size%x*}
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
check "it cannot be resized (minimum size = maximum size)" \
    bash -c 'grep -q "minimum size: $2 by $3" <<<"$1" && grep -q "maximum size: $2 by $3" <<<"$1"' \
    _ "$hints" "${size%x*}" "${size#*x}"
# _MOTIF_WM_HINTS: flags, functions, decorations. Minimize and maximize are
# 0x08 and 0x10 among the functions, 0x20 and 0x40 among the decorations.
read -r _ _ flags functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS | tr -d ',')
check "it asks for no minimize or maximize button" \
    test $(( (flags & 3) == 3 && (functions & 0x18) == 0 && (decorations & 0x60) == 0 )) -eq 1

# Clicks and keys go in as fast as xdotool sends them: what comes while the
# program waits is acted on afterwards, in order, so nothing waits between them.
at() { # x y: xdotool's words for a click there, in pixels of the layout as
       # drawn, at 96 dpi and no growth
    echo mousemove --window "$window" $(( $1 * scale_width / 220 )) $(( $2 * scale_width / 220 )) click 1
}
click() { # x y
    xdotool $(at "$1" "$2")
}
clipboard() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
text_box_is() { # text: the text box holds it, as read through the clipboard
    xdotool $(at 100 33) key ctrl+a ctrl+c
    eventually prints "$1" clipboard
}
no_box() { [ -z "$(xdotool search --onlyvisible --name '^dovirar$')" ]; }
box_comes() { [ -n "$(timeout 5 xdotool search --sync --onlyvisible --name '^dovirar$' | head -n 1)" ]; }

# Send before any port is chosen.
click 56 132
check "Send with no port chosen brings up a box titled \"dovirar\"" box_comes
xdotool key Return
check "Enter dismisses it" eventually no_box
check "the device saw nothing" test -z "$(device_received com1)"

# Choose COM1:, send a line, receive the answer.
click 24 80
check "choosing COM1: opens the first device" eventually holds "$app" "$com1"
click 100 33
xdotool key ctrl+a
xdotool type --delay 20 'AT+GMI? hello, dovirar'
click 56 132
check "the typed text arrives byte for byte, nothing appended" \
    eventually prints 'AT+GMI? hello, dovirar' device_received com1
click 160 132
import -window "$window" "$output/window.png"
check "Receive shows the device's answer" text_box_is 'AT+GMI? hello, dovirar'

# Switch to COM2:.
click 24 94
check "choosing COM2: opens the second device" eventually holds "$app" "$com2"
check "and releases the first" not holds "$app" "$com1"

# COM2:'s device goes away while chosen: the program lets go of it at once,
# the next click tells of it, and choosing it again, its path gone, says
# that it cannot be opened. The window goes on.
kill "$com2_device"
check "when COM2:'s device goes away, the program lets go of it" eventually not holds "$app" "$com2"
click 56 132 # Send
check "the next click brings up a box" box_comes
xdotool key Return
check "Enter dismisses it" eventually no_box
click 24 94 # COM2: again
check "choosing it again, its path gone, brings up a box" box_comes
xdotool key Return
check "and the window goes on" eventually no_box

# Close the window.
close_window
status=$?
check "with status 0" test "$status" -eq 0 || sed 's/^/  dovirar: /' "$work/dovirar.err"
check "having let go of every device" not holds "$app" "$com1"

# COM1: on the simulated device as an RFC 2217 server on loopback: every
# control works, and the device sees each setting and each line.
start_device net --rfc2217 0 || { echo "FAIL: the network device did not start"; finish; }
launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="rfc2217://127.0.0.1:$net" \
    || { echo "FAIL: the window did not appear for the network port"; finish; }
click 24 80
check "choosing COM1: on rfc2217:// sets 9600 8N1 on the device" eventually reported net 'baud 9600 8N1'
click 160 80
check "a click on DTR enabled raises DTR on the device" eventually reported net 'DTR on'
click 160 96
check "a click on RTS enabled raises RTS on the device" eventually reported net 'RTS on'
click 100 33
xdotool key ctrl+a
xdotool type --delay 20 'ATI over the network'
click 56 132
check "the text arrives through RFC 2217" eventually reported net 'received 20: ATI over the network'
click 160 132
check "Receive shows the echo" text_box_is 'ATI over the network'
check "no error box at any step" no_box
close_window
check "the window closes with status 0" test $? -eq 0
check "and the device saw the connection end" eventually reported net 'disconnected'
# COM1: over TLS, as ser2net's manual has it: its ssl accepter, proven by
# the server's own certificate (DOVIRAR_COM1_CA), in front of the simulated
# device's RFC 2217 port, to which ser2net passes the settings and the lines on.
require ser2net openssl
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/ser2net.key" \
    -out "$work/ser2net.crt" -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
start_device tlsnet --rfc2217 0 || { echo "FAIL: the device behind ser2net did not start"; finish; }
tls_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/ser2net.yaml" <<YAML
connection: &tls
  accepter: telnet(rfc2217),ssl(key=$work/ser2net.key,cert=$work/ser2net.crt),tcp,127.0.0.1,$tls_port
  connector: telnet(rfc2217),tcp,127.0.0.1,$tlsnet
YAML
ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
pids+=($!)
eventually grep -q " 0100007F:$(printf '%04X' "$tls_port") 00000000:0000 0A " /proc/net/tcp || { echo "FAIL: ser2net did not listen"; finish; }
launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="rfc2217+tls://127.0.0.1:$tls_port" DOVIRAR_COM1_CA="$work/ser2net.crt" \
    || { echo "FAIL: the window did not appear for the TLS port"; finish; }
click 24 80
check "choosing COM1: on rfc2217+tls:// through ser2net sets 9600 8N1 on the device" \
    eventually reported tlsnet 'baud 9600 8N1'
click 160 80
check "a click on DTR enabled raises DTR on the device behind ser2net" eventually reported tlsnet 'DTR on'
click 100 33
xdotool key ctrl+a
xdotool type --delay 20 'ATI over TLS'
click 56 132
check "the text arrives through TLS" eventually reported tlsnet 'received 12: ATI over TLS'
click 160 132
check "Receive shows the echo" text_box_is 'ATI over TLS'
check "no error box at any step" no_box
close_window
check "the window closes with status 0" test $? -eq 0
# A quick hand over a link with a 100 ms round trip: COM1:, DTR, a typed
# line and Send, all while the open still waits on the server. Each is done
# once the open is, in the order given.
proxy_log="$work/proxy.log"
/usr/bin/python3 "$(dirname "$0")/../../benchmarks/delay_proxy.py" "$net" 50 >"$proxy_log" 2>&1 &
pids+=($!)
eventually test -s "$proxy_log" || { echo "FAIL: the delaying proxy did not start"; finish; }
launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="rfc2217://127.0.0.1:$(head -n 1 "$proxy_log")" \
    || { echo "FAIL: the window did not appear behind the delaying proxy"; finish; }
dtr_before=$(reports net 'DTR on')
xdotool $(at 24 80) $(at 160 80) $(at 100 33) key ctrl+a type --delay 5 'quick hand'
xdotool $(at 56 132)
check "DTR, clicked while COM1: was opening, is raised" eventually more_than "$dtr_before" reports net 'DTR on'
check "the line typed and sent meanwhile arrives" eventually reported net 'received 10: quick hand'
check "once" test "$(reports net 'received 10: quick hand')" -eq 1
check "no error box" no_box
close_window
check "the window closes with status 0" test $? -eq 0

# A dead key and its letter, typed on a European layout while COM1: opens
# behind a link with a second's round trip, after a click on the text box
# that is kept too: the accented letter comes out, in its place.
slow_log="$work/slow-proxy.log"
/usr/bin/python3 "$(dirname "$0")/../../benchmarks/delay_proxy.py" "$net" 500 >"$slow_log" 2>&1 &
pids+=($!)
eventually test -s "$slow_log" || { echo "FAIL: the slow proxy did not start"; finish; }
setxkbmap -layout us -variant intl
launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="rfc2217://127.0.0.1:$(head -n 1 "$slow_log")" \
    || { echo "FAIL: the window did not appear behind the slow proxy"; finish; }
xdotool $(at 24 80) $(at 100 33) key ctrl+a type 'caf'
xdotool key dead_acute e
check "a dead key and its letter typed while COM1: opens make their accented letter, in order" text_box_is 'café'
setxkbmap -layout us
close_window
check "the window closes with status 0" test $? -eq 0

# A port change while 300 kB wait for a device that does not read: the old
# port's close lets them go for as long as the bound allows (five seconds),
# and the window answers meanwhile.
/usr/bin/python3 -c 'import os, time; m, s = os.openpty(); print(os.ttyname(s), flush=True); time.sleep(600)' \
    >"$work/deaf.log" &
pids+=($!)
eventually test -s "$work/deaf.log" || { echo "FAIL: the device that does not read did not start"; finish; }
deaf=$(head -n 1 "$work/deaf.log")
head -c 300000 /dev/zero | tr '\0' 'x' | xclip -selection clipboard -i
launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="$deaf" DOVIRAR_COM2="$com1" \
    || { echo "FAIL: the window did not appear for the device that does not read"; finish; }
xdotool $(at 24 80) $(at 100 33) key ctrl+a ctrl+v $(at 56 132)
xdotool $(at 100 33) key ctrl+a type 'mark'
xdotool key ctrl+a ctrl+c
check "the text box holds what was typed after the Send" eventually prints mark clipboard || finish
xdotool $(at 24 94)
# Choosing COM2: starts the old port's drain, which holds it for seconds;
# X hands the program the click before the clipboard's request. How long the
# window goes without answering meanwhile is ./bench's figure; here, that it
# answers while the old port is still held.
answer=$(clipboard)
check "while the old port drains, the window hands over its clipboard" \
    bash -c '[ "$1" = mark ] && ls -l "/proc/$2/fd" | grep -q -- "-> $3\$"' _ "$answer" "$app" "$deaf"
# How long the drain holds it against its bound is ./bench's row "Closing a local port ..."; here,
# that it is let go, and the bytes that did not go out are told.
check "the old port is let go" eventually not holds "$app" "$deaf"
check "the bytes that did not go out are reported" box_comes
xdotool key Return
close_window
check "the window closes with status 0" test $? -eq 0

# A close while the program waits on a network server gives up the wait at
# once: no box for what was given up (one would keep the program running),
# and status 0. The hardest moment is a close that arrives together with the
# wait's deadline, as on a machine so busy that it runs the program late: the
# program is stopped before the close is sent, and let go only once the
# deadline (three seconds) has passed, so that both wait for it at once. One
# close must end it, every time: a close taken in only behind the deadline's
# box answers that box.
stalls=(silent slow no-dtr)
stalled() { # mode before: the server has a new client at the point where it keeps it waiting
    if [ "$1" = no-dtr ]; then
        more_than "$2" grep -cx open "$work/stall-$1.log" || return 1
        click 160 80
        eventually more_than "$2" grep -cx "asked for DTR" "$work/stall-$1.log"
    else
        more_than "$2" grep -cx connected "$work/stall-$1.log"
    fi
}
close_during_wait() { # mode: the exit status of the program that one close, meeting the deadline, ended
    local mode=$1 before
    before=$(grep -cx "$([ "$mode" = no-dtr ] && echo open || echo connected)" "$work/stall-$mode.log")
    launch XDG_CURRENT_DESKTOP= DOVIRAR_COM1="rfc2217://127.0.0.1:$(head -n 1 "$work/stall-$mode.log")" \
        || { echo "  the window did not appear for the $mode server"; return 1; }
    click 24 80
    eventually stalled "$mode" "$before" || { echo "  the $mode server never kept the program waiting"; return 1; }
    # Every window mapped from here on is told, however briefly it shows: a
    # box would be the only one.
    xev -root -event substructure >"$work/mapped-$mode.log" 2>&1 &
    local watch=$! status
    kill -STOP "$app"
    "$xclose" "$window"
    sleep 4
    kill -CONT "$app"
    if eventually not kill -0 "$app" 2>/dev/null; then
        wait "$app"
        status=$?
        kill "$watch"
        wait "$watch" 2>/dev/null
        [ "$status" -eq 0 ] || { echo "  the program ended with status $status"; return 1; }
        if grep -q '^MapNotify' "$work/mapped-$mode.log"; then
            echo "  a window was shown after the close:"
            grep -A2 '^MapNotify' "$work/mapped-$mode.log" | sed 's/^/    /'
            return 1
        fi
        return 0
    fi
    kill "$watch"
    echo "  the program ran on after the close"
    xdotool key Return
    close_window
    return 1
}
for mode in "${stalls[@]}"; do
    /usr/bin/python3 "$(dirname "$0")/stalling_server.py" "$mode" >"$work/stall-$mode.log" 2>&1 &
    pids+=($!)
    eventually test -s "$work/stall-$mode.log" || { echo "FAIL: the $mode server did not start"; continue; }
    check "one close, meeting the deadline of the wait on the $mode server, ends the program with status 0 and no box" \
        close_during_wait "$mode"
done
finish
