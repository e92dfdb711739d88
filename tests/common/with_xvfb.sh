#!/bin/sh
# Runs a command (a program, or a script with its arguments) under a private X server: Xvfb with
# one 1280 x 1024 screen, 24 bits deep, no TCP, and the X11 window backend. Fails, never skips,
# when xvfb-run is missing; a hung run is stopped after NOTARA_XVFB_SECONDS (240 by default).
set -eu
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "with_xvfb.sh: xvfb-run is not installed (package xvfb, see scripts/packages-tests.txt)" >&2
    exit 1
fi
export NOTARA_GUI=x11
exec timeout -k 10 "${NOTARA_XVFB_SECONDS:-240}" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
