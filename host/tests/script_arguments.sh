#!/usr/bin/env bash
# The scripts check their arguments before they install or build anything: a table of command
# lines, each with the exit code it must end with, whether its usage goes to stdout (help) or
# stderr (wrong use), a text the output must hold, and whether the work after the checks began.
# The scripts run from a copy of scripts/ whose setup.sh, and a cmake and apt-get first on PATH,
# only note that they ran: nothing is installed or built, and the table takes seconds.
#
# Argument: the repository's scripts/ folder.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
scripts=$(cd "$1" && pwd)

copy=$T/root/scripts
mkdir -p "$copy" "$T/bin"
cp "$scripts"/*.sh "$scripts"/packages-*.txt "$copy/"
ran=$T/ran
cat > "$copy/setup.sh" <<STUB
#!/usr/bin/env bash
echo "setup \$*" >> "$ran"
exit 7
STUB
for tool in cmake apt-get; do
    printf '#!/usr/bin/env bash\necho "%s $*" >> "%s"\nexit 7\n' "$tool" "$ran" > "$T/bin/$tool"
    chmod +x "$T/bin/$tool"
done
export PATH=$T/bin:$PATH

song=$T/song.mid
bank=$T/bank.sf2
printf 'MThd' > "$song"
printf 'RIFF' > "$bank"
mkdir -p "$T/folder.mid"

# script | arguments (one string, split on spaces) | exit | usage on (out, err, -) | text | work began (yes, no)
cases=(
    "gm.sh|--help|0|out|scripts/gm.sh [--freewheel] SONG.mid [BANK.sf2]|no"
    "gm.sh|-h|0|out|--freewheel|no"
    "gm.sh|$song --help|0|out|--freewheel|no"
    "gm.sh||2|err|gm.sh: no song given|no"
    "gm.sh|$T/missing.mid|2|err|gm.sh: song $T/missing.mid: no such file|no"
    "gm.sh|$T/folder.mid|2|err|gm.sh: song $T/folder.mid: not a regular file|no"
    "gm.sh|$song $T/missing.sf2|2|err|gm.sh: bank $T/missing.sf2: no such file|no"
    "gm.sh|$song --bogus|2|err|gm.sh: unknown option \"--bogus\"|no"
    "gm.sh|$song $bank $song|2|err|one song and at most one bank|no"
    "gm.sh|$song --freewheel|7|-||yes"
    "gm.sh|--freewheel $song $bank|7|-||yes"
    "demo.sh|--help|0|out|scripts/demo.sh [-h|--help]|no"
    "demo.sh|-h|0|out|build/demo/demo.log|no"
    "demo.sh|extra|2|err|demo.sh: takes no arguments|no"
    "demo.sh|--bogus|2|err|demo.sh: takes no arguments|no"
    "demo.sh||7|-||yes"
    "test.sh|--help|0|out|scripts/test.sh|no"
    "test.sh|extra|2|err|test.sh: takes no arguments|no"
    "bench.sh|--help|0|out|scripts/bench.sh [REGEX]|no"
    "bench-check.sh|--help|0|out|scripts/bench-check.sh [BUILD_DIR]|no"
    "check-stores.sh|--help|0|out|scripts/check-stores.sh record STATE|no"
    "check-stores.sh|bogus|2|err|check-stores.sh record STATE|no"
    "fuzz.sh|--help|0|out|scripts/fuzz.sh [TARGET…] [--seconds N]|no"
    "fuzz-seeds.sh|--help|0|out|scripts/fuzz-seeds.sh|no"
    "compare-fluidsynth.sh|--help|0|out|scripts/compare-fluidsynth.sh [--bank BANK]|no"
    "compare-fluidsynth.sh|--bank|2|err|compare-fluidsynth.sh: --bank needs a value|no"
    "compare-fluidsynth.sh|--bank $T/missing.sf2|2|err|compare-fluidsynth.sh: bank $T/missing.sf2: no such file|no"
    "compare-fluidsynth.sh|$T/missing.sf2|2|err|compare-fluidsynth.sh: bank $T/missing.sf2: no such file|no"
    "compare-fluidsynth.sh|--rounds 0|2|err|--rounds takes a number from 1 to 999, not \"0\"|no"
    "compare-fluidsynth.sh|--rounds x $song|2|err|--rounds takes a number|no"
    "compare-fluidsynth.sh|$T/missing.mid|2|err|compare-fluidsynth.sh: song $T/missing.mid: no such file|no"
    "compare-fluidsynth.sh|$T/folder.mid|2|err|compare-fluidsynth.sh: song $T/folder.mid: not a regular file|no"
    "compare-fluidsynth.sh|--bogus|2|err|compare-fluidsynth.sh: unknown option \"--bogus\"|no"
    "compare-fluidsynth.sh|--bank $bank --rounds 1 $song|7|-||yes"
)
for row in "${cases[@]}"; do
    IFS='|' read -r script args want usage text work <<< "$row"
    rm -f "$ran"
    # shellcheck disable=SC2086
    (cd "$T" && bash "$copy/$script" $args > "$T/out" 2> "$T/err" < /dev/null)
    status=$?
    what="$script $args"
    [ "$status" -eq "$want" ] || fail "$what: exit $status, not $want: $(head -c 300 "$T/err")"
    case $usage in
    out) [ -s "$T/out" ] && [ ! -s "$T/err" ] || fail "$what: the usage is not on stdout alone" ;;
    err) [ -s "$T/err" ] && [ ! -s "$T/out" ] || fail "$what: the usage is not on stderr alone" ;;
    esac
    [ -z "$text" ] || grep -qF -- "$text" "$T/out" "$T/err" || fail "$what: no \"$text\" in $(head -c 300 "$T/out" "$T/err")"
    if [ "$work" = yes ]; then
        [ -e "$ran" ] || fail "$what: the checks passed, but no setup or build began"
    else
        [ ! -e "$ran" ] || fail "$what: $(head -n 1 "$ran") ran before the arguments were checked"
    fi
done

# setup.sh itself: its help, a wrong set, and the lists it reads (no install: --missing).
bash "$scripts/setup.sh" --help > "$T/out" 2> "$T/err" && grep -q "scripts/setup.sh \[demo|gm|tests\]" "$T/out" &&
    [ ! -s "$T/err" ] || fail "setup.sh --help"
bash "$scripts/setup.sh" everything > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 2 ] && [ ! -s "$T/out" ] && grep -q 'unknown argument "everything"' "$T/err" || fail "setup.sh everything: exit $status"
bash "$scripts/setup.sh" demo --missing > /dev/null || fail "setup.sh demo --missing failed"

echo "script arguments: ${#cases[@]} command lines checked, $failures failures"
[ "$failures" -eq 0 ]
