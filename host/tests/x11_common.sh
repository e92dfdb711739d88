# Sourced by the window scripts after common.sh: the host's windows on the X server, looked up
# by xwininfo and xdotool.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
# The top-level windows with that name, one id a line.
named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
wait_window() { # name → its id, once it is viewable
    local id=
    for _ in $(seq 1 100); do
        id=$(named "$1" | head -1)
        [ -n "$id" ] && viewable "$id" && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# <log> <pid>: the player window's handle, from the "window" line the host <pid> prints into <log>,
# once the window is viewable; fails when the host ends or prints none (or 0) within 30 s.
window_handle() {
    local handle=
    for _ in $(seq 1 300); do
        handle=$(sed -n 's/^window \([0-9][0-9]*\)$/\1/p' "$1")
        [ -n "$handle" ] && break
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    [ -n "$handle" ] && [ "$handle" != 0 ] || return 1
    for _ in $(seq 1 100); do viewable "$handle" && break; sleep 0.1; done
    echo "$handle"
}
