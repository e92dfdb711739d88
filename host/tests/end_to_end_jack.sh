#!/usr/bin/env bash
# The whole road through the ASIO-style driver on a private JACK server of the dummy backend
# (48000 Hz, 256-frame periods, two ports each way), started here and stopped at the end.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/jack_server.sh"
trap stop_jack_server EXIT
start_jack_server 48000 256 || exit 1

bash "$here/end_to_end.sh" "$1" "$2" "$3" "JACK" 48000
