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
# A whole song of one empty track, and songs that gm.sh refuses before it installs or builds.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\4\0\377\57\0' > "$song"
head -c 24 "$song" > "$T/cut.mid"
head -c 14 "$song" > "$T/header.mid"
printf 'MThd' > "$T/short.mid"
printf 'RIFF\0\0\0\0WAVEfmt ' > "$T/wave.mid"
printf 'MThd\0\0\0\6\0\2\0\1\1\340MTrk\0\0\0\4\0\377\57\0' > "$T/format2.mid"
printf 'RIFF\4\0\0\0sfbk' > "$bank"
mkdir -p "$T/folder.mid"
# Banks that gm.sh refuses before it installs or builds: a text file, one cut before its form.
printf 'not a bank at all\n' > "$T/text.sf2"
printf 'RIFF\4\0\0\0' > "$T/riff.sf2"
# A whole song whose track follows 4,000 chunks of an unknown kind (read past, not refused).
{
    printf 'MThd\0\0\0\6\0\1\0\1\1\340'
    for _ in $(seq 4000); do printf 'XXXX\0\0\0\0'; done
    printf 'MTrk\0\0\0\4\0\377\57\0'
} > "$T/chunks.mid"

# script | arguments (one string, split on spaces) | exit | usage on (out, err, -) | text | work began (yes, no)
cases=(
    "gm.sh|--help|0|out|scripts/gm.sh [--freewheel] [--gain DB] SONG.mid [BANK.sf2]|no"
    "gm.sh|-h|0|out|--freewheel|no"
    "gm.sh|$song --help|0|out|--freewheel|no"
    "gm.sh||2|err|gm.sh: no song given|no"
    "gm.sh|$T/missing.mid|2|err|gm.sh: song $T/missing.mid: no such file|no"
    "gm.sh|$T/folder.mid|2|err|gm.sh: song $T/folder.mid: not a regular file|no"
    "gm.sh|$song $T/missing.sf2|2|err|gm.sh: bank $T/missing.sf2: no such file|no"
    "gm.sh|$song --bogus|2|err|gm.sh: unknown option \"--bogus\"|no"
    "gm.sh|$song $bank $song|2|err|one song and at most one bank|no"
    "gm.sh|$T/cut.mid $bank|2|-|gm.sh: song $T/cut.mid: the file ends inside track 1 (it is cut short)|no"
    "gm.sh|$T/header.mid|2|-|gm.sh: song $T/header.mid: the file ends after 0 of its 1 tracks|no"
    "gm.sh|$T/short.mid|2|-|gm.sh: song $T/short.mid: not a Standard MIDI File|no"
    "gm.sh|$T/wave.mid|2|-|gm.sh: song $T/wave.mid: not a Standard MIDI File|no"
    "gm.sh|$T/format2.mid|2|-|gm.sh: song $T/format2.mid: format 2: only formats 0 and 1 are played|no"
    "gm.sh|$song $T/text.sf2|2|-|gm.sh: bank $T/text.sf2: not a SoundFont bank|no"
    "gm.sh|$song $T/riff.sf2|2|-|gm.sh: bank $T/riff.sf2: not a SoundFont bank|no"
    "gm.sh|$T/chunks.mid $bank|7|-||yes"
    "gm.sh|$song --gain|2|err|gm.sh: --gain needs a value|no"
    "gm.sh|--gain 24.5 $song|2|err|gm.sh: --gain wants decibels from -60 to 24, not \"24.5\"|no"
    "gm.sh|--gain -60.01 $song|2|err|--gain wants decibels from -60 to 24, not \"-60.01\"|no"
    "gm.sh|--gain +3 $song|2|err|--gain wants decibels from -60 to 24, not \"+3\"|no"
    "gm.sh|--gain 3dB $song|2|err|--gain wants decibels from -60 to 24, not \"3dB\"|no"
    "gm.sh|--gain . $song|2|err|--gain wants decibels from -60 to 24, not \".\"|no"
    "gm.sh|--gain inf $song|2|err|--gain wants decibels from -60 to 24, not \"inf\"|no"
    "gm.sh|--gain -60 $song|7|-||yes"
    "gm.sh|$song --gain 24|7|-||yes"
    "gm.sh|--gain 1.5e1 $song|7|-||yes"
    "gm.sh|--gain -.5 $song $bank|7|-||yes"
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
    "bench.sh|--bogus|2|err|bench.sh: unknown option \"--bogus\"|no"
    "bench.sh|(sf2|2|err|bench.sh: \"(sf2\" is not a regular expression|no"
    "bench.sh|one two|2|err|bench.sh: takes one regular expression at most|no"
    "bench.sh|sf2_|7|-||yes"
    "bench-check.sh|--help|0|out|scripts/bench-check.sh [BUILD_DIR]|no"
    "check-stores.sh|--help|0|out|scripts/check-stores.sh record STATE|no"
    "check-stores.sh|bogus|2|err|check-stores.sh record STATE|no"
    "fuzz.sh|--help|0|out|scripts/fuzz.sh [TARGET…] [--seconds N]|no"
    "fuzz.sh|--replay -h|0|out|scripts/fuzz.sh [TARGET…] --replay|no"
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

# The song's chunks are read in one pass: 4,000 of them take well under a minute (one od per chunk
# took minutes), and the song's bytes are read as a whole, not chunk by chunk.
start=$(date +%s)
(cd "$T" && bash "$copy/gm.sh" "$T/chunks.mid" "$bank" > /dev/null 2>&1 < /dev/null)
check "gm.sh over a song of 4,000 chunks: seconds before the build began" "x < 60" "$(($(date +%s) - start))"

# build/default is configured only where it is not configured for this checkout: its cache names
# this checkout and its build files are there (presets older than the cache), or else cmake
# --preset runs first. While another run builds there (the test holds its lock), the script says
# so and waits; it builds once the lock is free.
build=$T/root/build/default
# Nothing is missing here: the first command that runs is cmake's.
cp "$copy/setup.sh" "$T/setup.sh"
printf '#!/usr/bin/env bash\nexit 0\n' > "$copy/setup.sh"
# cache names | build files | presets newer | what runs first
configured_cases=(
    "$T/root|yes|no|cmake --build --preset default --target NotaraLib VT_QBS notara-host notara-collection notara-demo-content"
    "$T/root/scripts/..|yes|no|cmake --build"
    "$T/other|yes|no|cmake --preset default"
    "$T/root|no|no|cmake --preset default"
    "$T/root|yes|yes|cmake --preset default"
    "-|yes|no|cmake --preset default"
)
mkdir -p "$T/other"
for row in "${configured_cases[@]}"; do
    IFS='|' read -r home files newer first <<< "$row"
    rm -rf "$build" "$ran" "$T/root/CMakePresets.json"
    mkdir -p "$build"
    [ "$home" = - ] || printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$home" > "$build/CMakeCache.txt"
    [ "$files" = no ] || : > "$build/build.ninja"
    touch -d '-1 hour' "$build/CMakeCache.txt" 2>/dev/null
    [ "$newer" = no ] && touch -d '-2 hours' "$T/root/CMakePresets.json" || touch "$T/root/CMakePresets.json"
    (cd "$T" && bash "$copy/gm.sh" "$song" "$bank" > "$T/out" 2> "$T/err" < /dev/null)
    what="over a build/default configured for $home (build files: $files, presets newer: $newer)"
    case $(head -n 1 "$ran" 2>/dev/null) in
    "$first"*) ;;
    *) fail "gm.sh $what: not \"$first\" first: $(cat "$ran" "$T/err" 2>&1)" ;;
    esac
    for script in demo.sh; do
        rm -f "$ran"
        (cd "$T" && bash "$copy/$script" > "$T/out" 2> "$T/err" < /dev/null)
        case $first in
        "cmake --preset"*) [ "$(head -n 1 "$ran" 2>/dev/null)" = "cmake --preset default" ] ;;
        *) [[ $(head -n 1 "$ran" 2>/dev/null) = "cmake --build"* ]] ;;
        esac || fail "$script $what: $(cat "$ran" 2>&1)"
    done
done
rm -f "$T/root/CMakePresets.json"
for script in demo.sh gm.sh; do
    rm -f "$ran"
    args=()
    [ "$script" = demo.sh ] || args=("$song" "$bank")
    exec {held}>>"$build/.lock"
    flock -n "$held" || fail "$script: the test could not take the lock of build/default"
    # The script gets no copy of the test's lock (a copy would hold it as long as the script runs).
    (exec {held}>&- && cd "$T" && exec bash "$copy/$script" "${args[@]}" > "$T/out" 2> "$T/err" < /dev/null) &
    job=$!
    for _ in $(seq 600); do
        grep -q "Waiting for another run's build" "$T/out" 2>/dev/null && break
        sleep 0.05
    done
    sleep 0.5
    grep -q "^==> Waiting for another run's build in build/default to end$" "$T/out" && [ ! -e "$ran" ] ||
        fail "$script while build/default is held: $(cat "$T/out" "$T/err" "$ran" 2>&1)"
    exec {held}>&-
    wait "$job"
    grep -q "^cmake " "$ran" 2>/dev/null || fail "$script did not build once build/default was free: $(cat "$T/err")"
done
cp "$T/setup.sh" "$copy/setup.sh"

# A usage that cannot be written (a full disk) is a failure with a message, for every script.
for script in "$copy"/*.sh; do
    [ "$(basename "$script")" != common.sh ] || continue
    [ "$(basename "$script")" != setup.sh ] || script=$scripts/setup.sh
    name=$(basename "$script")
    bash "$script" --help > /dev/full 2> "$T/err"
    status=$?
    [ $status -eq 1 ] && grep -q "$name: the usage cannot be written" "$T/err" ||
        fail "$name --help > /dev/full: exit $status: $(cat "$T/err")"
done

# One run at a time over a script's folder: while another holds it (here the test, through the
# same lock), demo.sh and gm.sh stop with one line before they install, build or write the log.
for row in "demo.sh|demo|" "gm.sh|gm|$song $bank"; do
    IFS='|' read -r script folder args <<< "$row"
    rm -f "$ran"
    mkdir -p "$T/root/build/$folder"
    printf 'the first run\n' > "$T/root/build/$folder/$folder.log"
    exec {held}>>"$T/root/build/$folder/.lock"
    flock -n "$held" || fail "$script: the test could not take the lock"
    # shellcheck disable=SC2086
    (cd "$T" && bash "$copy/$script" $args > "$T/out" 2> "$T/err" < /dev/null)
    status=$?
    exec {held}>&-
    [ $status -eq 1 ] && [ "$(cat "$T/err")" = "$script: another run is using $T/root/build/$folder; try again once it has ended" ] ||
        fail "$script while another run holds build/$folder: exit $status: $(cat "$T/err")"
    [ ! -e "$ran" ] || fail "$script while another run holds build/$folder: $(head -n 1 "$ran") ran"
    [ "$(cat "$T/root/build/$folder/$folder.log")" = "the first run" ] || fail "$script: the first run's log was written"
    (cd "$T" && bash "$copy/$script" $args > "$T/out" 2> "$T/err" < /dev/null)
    [ -e "$ran" ] || fail "$script once the lock is free: $(cat "$T/err")"
done

# A checkout this user may not write: demo.sh and gm.sh say which folder, in one line of their
# own. Root runs these as "nobody"; a user of its own runs them as itself over a folder it made
# read-only.
readonly_root=$T/readonly
mkdir -p "$readonly_root/scripts"
cp "$scripts"/*.sh "$scripts"/packages-*.txt "$readonly_root/scripts/"
cp "$song" "$bank" "$readonly_root/"
chmod -R a+rX "$readonly_root"
chmod 755 "$T"
readonly_runner=()
if [ "$(id -u)" -eq 0 ]; then
    if id nobody > /dev/null 2>&1; then
        readonly_runner=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    else
        readonly_root=""
        echo "skipped: a checkout this user may not write (root, and no user nobody)"
    fi
else
    chmod a-w "$readonly_root"
fi
if [ -n "$readonly_root" ]; then
    for row in "demo.sh|" "gm.sh|$readonly_root/song.mid $readonly_root/bank.sf2"; do
        IFS='|' read -r script args <<< "$row"
        # shellcheck disable=SC2086
        (cd "$readonly_root" && "${readonly_runner[@]}" env PATH="$T/bin:$PATH" bash "$readonly_root/scripts/$script" $args \
            > "$T/out" 2> "$T/err" < /dev/null)
        status=$?
        [ $status -eq 1 ] && [ "$(wc -l < "$T/err")" -eq 1 ] &&
            grep -qF "$script: this user ($("${readonly_runner[@]}" id -un)) may not write $readonly_root;" "$T/err" ||
            fail "$script in a checkout this user may not write: exit $status: $(cat "$T/err")"
        [ ! -e "$readonly_root/build" ] || fail "$script in a checkout this user may not write made build/"
    done
    chmod u+w "$readonly_root"
fi

# A user without root, where packages are missing: a package query stands in for dpkg-query
# (it reports the packages listed in $missing_list as not installed) and a sudo that refuses
# without a password for the real one; setup.sh is the real one. gm.sh asks for the default
# bank's package only when no bank is given; a package that is wanted and missing stops the
# script with one line naming it and what an administrator runs, before anything is built. With
# nothing missing, demo.sh and gm.sh build the streaming extension with the library. Root runs
# these as "nobody"; root itself installs (apt-get runs).
user_root=$T/user
user_ran=$user_root/ran
missing_list=$user_root/missing
mkdir -p "$user_root/scripts" "$user_root/bin"
cp "$scripts"/*.sh "$scripts"/packages-*.txt "$user_root/scripts/"
cat > "$user_root/bin/dpkg-query" <<STUB
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE...: a line per package it knows, as "name name status".
status=0
for pkg in "\${@:3}"; do
    if grep -qxF -- "\$pkg" "$missing_list"; then
        echo "dpkg-query: no packages found matching \$pkg" >&2
        status=1
    else
        echo "\$pkg \$pkg installed"
    fi
done
exit \$status
STUB
cat > "$user_root/bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo: a password is required" >&2
exit 1
STUB
for tool in cmake apt-get; do
    # cmake --preset succeeds, so that the build's command line is seen; everything else stops.
    printf '#!/usr/bin/env bash\necho "%s $*" >> "%s"\n[ "$1" = --preset ] && exit 0\nexit 7\n' "$tool" "$user_ran" \
        > "$user_root/bin/$tool"
done
chmod +x "$user_root/bin/"*
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if id nobody > /dev/null 2>&1; then
        as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
        chmod 711 "$T"
        chown -R "$(id -u nobody)" "$user_root"
    else
        echo "skipped: the rows of a user without root (root, and no user nobody)"
    fi
fi
# who (user, root) | script | arguments | missing packages (comma-separated) | exit | one line naming | what ran first
user_cases=(
    "user|gm.sh|$song $bank|timgm6mb-soundfont|7||cmake --preset default"
    "user|gm.sh|$song|timgm6mb-soundfont|1|missing packages: timgm6mb-soundfont; only an administrator can install them: as root, run apt-get install --no-install-recommends timgm6mb-soundfont (or scripts/setup.sh gm)|"
    "user|gm.sh|$song $bank|cmake,ninja-build|1|missing packages: cmake ninja-build; only an administrator|"
    "user|demo.sh||ninja-build|1|demo.sh: missing packages: ninja-build; only an administrator|"
    "user|setup.sh|gm|timgm6mb-soundfont|1|setup.sh: missing packages: timgm6mb-soundfont; only an administrator|"
    "user|demo.sh|||7||cmake --preset default"
    "root|gm.sh|$song|timgm6mb-soundfont|1||apt-get update"
)
for row in "${user_cases[@]}"; do
    IFS='|' read -r who script args absent want text first <<< "$row"
    what="$script $args (missing: ${absent:-none}, as $who)"
    runner=()
    if [ "$who" = user ]; then
        if [ "$(id -u)" -eq 0 ] && [ ${#as_user[@]} -eq 0 ]; then
            continue
        fi
        runner=("${as_user[@]}")
    elif [ "$(id -u)" -ne 0 ]; then
        continue
    fi
    rm -f "$user_ran" "$user_root/out" "$user_root/err"
    tr ',' '\n' <<< "$absent" > "$missing_list"
    # shellcheck disable=SC2086
    (cd "$user_root" && "${runner[@]}" env PATH="$user_root/bin:$PATH" bash "$user_root/scripts/$script" $args \
        > "$user_root/out" 2> "$user_root/err" < /dev/null)
    status=$?
    [ "$status" -eq "$want" ] || fail "$what: exit $status, not $want: $(head -c 300 "$user_root/err")"
    if [ -n "$text" ]; then
        [ "$(wc -l < "$user_root/err")" -eq 1 ] && grep -qF -- "$text" "$user_root/err" ||
            fail "$what: not one line with \"$text\": $(head -c 400 "$user_root/err")"
    fi
    [ "$who" = root ] || ! grep -q "sudo: \|apt-get failed\|bash failed" "$user_root/err" || fail "$what: $(cat "$user_root/err")"
    if [ -n "$first" ]; then
        [ "$(head -n 1 "$user_ran" 2>/dev/null)" = "$first" ] || fail "$what: \"$first\" did not run first: $(cat "$user_ran" 2>&1)"
    else
        [ ! -e "$user_ran" ] || fail "$what: $(head -n 1 "$user_ran") ran"
    fi
    if [ "$first" = "cmake --preset default" ] && [ "$script" != setup.sh ]; then
        grep -q "^cmake --build --preset default --target NotaraLib VT_QBS " "$user_ran" ||
            fail "$what: the streaming extension is not built: $(cat "$user_ran")"
    fi
    if [ "$absent" = timgm6mb-soundfont ] && [ "$want" -eq 7 ]; then
        ! grep -q timgm6mb "$user_root/out" "$user_root/err" || fail "$what: asked for the default bank: $(cat "$user_root/err")"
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
