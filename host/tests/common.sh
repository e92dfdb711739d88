# Sourced by the end-to-end scripts: a scratch folder $T removed at exit (with the process $pid
# stopped when a script started one), the preference stores of the run inside it, and
# fail/check, which count failures in $failures. $python is the python3 for the scripts' Python
# parts (Debian's, from scripts/packages-demo.txt, starts fastest; any python3 will do); they import
# the shared fixture writers of tests/tools (smf_writer) by name.
T=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
# The preferences of this run live in the temporary folder only.
export NOTARA_REGISTRY_USER=$T/store/user.reg
export NOTARA_REGISTRY_MACHINE=$T/store/machine.reg

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
PYTHONPATH=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/tools" && pwd)${PYTHONPATH:+:$PYTHONPATH}
export PYTHONPATH

# Exits 77 (skipped) where a private PulseAudio cannot be run: the server, pactl or ALSA's pulse
# plugin is not installed.
skip_without_pulseaudio() {
    command -v pulseaudio > /dev/null && command -v pactl > /dev/null ||
        { echo "SKIP: pulseaudio is not installed (pulseaudio, pulseaudio-utils: scripts/packages-tests.txt)"; exit 77; }
    [ -n "$(find /usr/lib -name libasound_module_pcm_pulse.so 2> /dev/null | head -1)" ] ||
        { echo "SKIP: ALSA's pulse plugin is not installed (libasound2-plugins)"; exit 77; }
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
check() { # description, awk condition on x, value
    awk -v x="$3" "BEGIN { exit !(x != \"\" && ($2)) }" || fail "$1 (got $3)"
}
# The seconds the library reports missing from a recording because the audio device fell behind
# real time ("... fell behind real time once; about S s of the song are missing ...", "N times", or
# without a count where the device counted none) or its server went away ("... server went away;
# about S s ..."), 0 when it reports nothing.
reported_missing() {
    local seconds
    seconds=$(echo "$1" | sed -nE 's/.*(fell behind real time( once| [0-9]+ times)?|server went away( [0-9]+ times)?); about ([0-9.]+) s of the song are missing.*/\4/p' | tail -n 1)
    echo "${seconds:-0}"
}
