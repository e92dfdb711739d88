#!/usr/bin/env bash
# The player window through the library's exports: demo content, then notara-host window with
# slot 0 loaded. Arguments: notara-host, notara-demo-content, NotaraLib.so and the backend,
# "headless" (the window has a handle and the host ends well) or "x11" (run under an X server:
# the window is viewable with its 796 x 351 client area, shows more than one colour, a key typed
# into it reaches the host as notify event 5, and Tab, which moves the focus frame, does not).
set -uo pipefail
host=$1
demo=$2
lib=$3
backend=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=$backend

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

# Under X11 the checks below take their time on a loaded machine: the window stays up until they
# are done and the host is interrupted (it then ends with 130, 128 + SIGINT's number).
seconds=5
[ "$backend" = x11 ] && seconds=120
"$host" window --lib "$lib" --collection Demo --slot 0=1 --seconds "$seconds" > "$T/out.log" 2> "$T/err.log" &
pid=$!

# The handle line, once the window is open.
handle=
for _ in $(seq 1 300); do
    handle=$(sed -n 's/^window \([0-9][0-9]*\)$/\1/p' "$T/out.log")
    [ -n "$handle" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$handle" ] || [ "$handle" = 0 ]; then
    fail "no window handle line"
fi

if [ "$backend" = x11 ] && [ -n "$handle" ]; then
    # The handle is printed when the window is made; the server maps it soon after.
    for _ in $(seq 1 100); do
        info=$(xwininfo -id "$handle" 2>&1)
        grep -q "Map State: IsViewable" <<<"$info" && break
        sleep 0.1
    done
    grep -q "Map State: IsViewable" <<<"$info" || fail "window $handle is not viewable: $info"
    width=$(echo "$info" | sed -n 's/^ *Width: //p')
    height=$(echo "$info" | sed -n 's/^ *Height: //p')
    [ "$width" = 796 ] && [ "$height" = 351 ] || fail "client area ${width} x ${height}, not 796 x 351"

    pixels=$(dirname "$0")/../../tests/common/xwd_pixels.py
    if xwd -silent -id "$handle" > "$T/window.xwd"; then
        corner=$("$python" "$pixels" "$T/window.xwd" 0,0 | cut -d' ' -f2)
        unlike=$("$python" "$pixels" "$T/window.xwd" --count-unlike "0,0,796,351,$corner")
        [ -n "$unlike" ] && [ "$unlike" -gt 0 ] || fail "the window shows one colour ($corner) only"
    else
        fail "xwd -id $handle"
    fi

    xdotool key --window "$handle" a || fail "xdotool key"
    typed=
    for _ in $(seq 1 100); do
        grep -qx "notify 5 97" "$T/out.log" && typed=1 && break
        sleep 0.1
    done
    [ -n "$typed" ] || fail "no \"notify 5 97\" after typing a"
    # Tab moves the window's focus frame: the window took it, the host hears nothing of it.
    xdotool key --window "$handle" Tab Tab || fail "xdotool key Tab"
    sleep 1
    grep -qx "notify 5 9" "$T/out.log" && fail "Tab in the window reached the host as \"notify 5 9\""
    # Space on the control Tab framed is that control's, whether it presses it or not (the second
    # Tab stop is a knob): its character does not reach the host either.
    xdotool key --window "$handle" space || fail "xdotool key space"
    sleep 1
    grep -qx "notify 5 32" "$T/out.log" && fail "Space on the framed control reached the host as \"notify 5 32\""
    kill -INT "$pid" 2>/dev/null
fi

wait "$pid"
status=$?
pid=
expected=0
[ "$backend" = x11 ] && [ -n "$handle" ] && expected=130
[ "$status" = "$expected" ] || fail "notara-host window exited with $status, not $expected"

if [ "$failures" != 0 ]; then
    echo "--- output"
    cat "$T/out.log"
    echo "--- errors"
    cat "$T/err.log"
    exit 1
fi
echo "window $handle: ok ($backend)"
