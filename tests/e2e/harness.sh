# What the real-window tests share: sourced by each, never run. It counts
# checks, keeps a scratch folder and the processes started in it, and ends
# them all when the test ends.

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
require() { # tool...
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (./test installs it)"; exit 1; }
    done
}

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Tries a command every 50 ms until it succeeds, for SECONDS at most.
within() { # seconds command...
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
# Waits for what must come: the deadline is long enough for a slow, busy
# machine or one under emulation, and is reached only when something is wrong.
eventually() { within 120 "$@"; }
# Watches that a command holds all through a stated while (milliseconds):
# for checks that something does not happen.
throughout() { # milliseconds command...
    local end=$(($(now_ms) + $1))
    shift
    while [ "$(now_ms)" -lt "$end" ]; do
        "$@" || return 1
        sleep 0.05
    done
    "$@"
}
not() { ! "$@"; }
# Conditions on what a command prints, run anew at each try: a "$(...)" in
# the arguments of eventually would be worked out once, before the first.
prints() { # text command...
    local text=$1
    shift
    [ "$("$@")" = "$text" ]
}
more_than() { # number command...
    local number=$1
    shift
    [ "$("$@")" -gt "$number" ]
}

# An X server on a display number that nobody else uses, as DISPLAY.
# -noreset: between two windows no client is connected, and a server that
# resets then would forget the resources set on it.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
    pids+=($!)
    eventually test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
    export DISPLAY=":$(cat "$work/display")"
}

# The simulated device ($sim): sets the variable NAME to its path (or port),
# and logs what it is given in $work/NAME.log.
start_device() { # name [option...]
    local name=$1
    shift
    "$sim" "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    eventually test -s "$work/$name.log" || return 1
    printf -v "$name" '%s' "$(head -n 1 "$work/$name.log")"
}
# How many times a device reported the line given, after its first.
reports() { # name line
    tail -n +2 "$work/$1.log" | grep -cx -- "$2"
}
reported() { [ "$(reports "$1" "$2")" -ge 1 ]; }
holds() { # pid device
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q -- "-> $2\$"
}

# Asks the program's window to close, as a window manager's close button
# does (WM_DELETE_WINDOW), and returns the program's exit status. Each
# request is given close_patience seconds to end the program, and one is sent
# again for up to two minutes, for a slow machine.
close_patience=2
close_window() { # uses $xclose, $window and $app
    local attempt
    for attempt in $(seq $((120 / close_patience))); do
        "$xclose" "$window"
        within "$close_patience" not kill -0 "$app" 2>/dev/null && break
    done
    if kill -0 "$app" 2>/dev/null; then
        echo "  the window did not close"
        kill "$app"
    fi
    wait "$app"
}
