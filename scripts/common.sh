# Shared by the scripts (sourced, never run): their --help text, the shared compiler cache, and
# for demo.sh and gm.sh one line per step with each step's own output kept in a log.

# Prints the comment block at the top of a script, after the #! line, without its "# ": the
# script's usage.
print_usage() {
    sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$1"
}

# Answers -h or --help anywhere among the arguments with the usage on stdout and exit 0 (exit 1
# with a message when it cannot be written).
answer_help() {
    local script=$1 arg
    shift
    for arg in "$@"; do
        case $arg in
        --) return 0 ;;
        -h | --help)
            print_usage "$script" || { echo "$(basename "$script"): the usage cannot be written to stdout" >&2; exit 1; }
            exit 0
            ;;
        esac
    done
}

# Wrong use: the message and the usage on stderr, exit 2.
usage_error() {
    local script=$1
    shift
    echo "$(basename "$script"): $*" >&2
    print_usage "$script" >&2
    exit 2
}

# A file the user names must be there and readable before anything is installed or built.
check_input_file() {
    local script=$1 what=$2 file=$3
    if [ ! -e "$file" ]; then
        usage_error "$script" "$what $file: no such file"
    elif [ -d "$file" ] || [ ! -f "$file" ]; then
        usage_error "$script" "$what $file: not a regular file"
    elif [ ! -r "$file" ]; then
        usage_error "$script" "$what $file: not readable"
    fi
}

# Objects compiled in another clone of the repository serve this one too (debug information then
# names the folder they were compiled in).
use_shared_cache() {
    export CCACHE_BASEDIR=$1
    export CCACHE_NOHASHDIR=1
}

# For demo.sh and gm.sh: the folders under build/ that a run writes (its own first) are made, and
# its own is held for this run alone. A checkout this user may not write stops the script with one
# line naming the folder; a second run over the same folder stops with one line saying that
# another run is using it (the lock goes with the first run, however it ends). Nothing is written
# in the folder before it is held.
held_folder_fd=""
hold_folder() {
    local own=$1 folder existing
    for folder in "$@"; do
        if ! mkdir -p -- "$folder" 2>/dev/null || [ ! -w "$folder" ] || [ ! -x "$folder" ]; then
            existing=$folder
            while [ ! -e "$existing" ]; do
                existing=$(dirname "$existing")
            done
            echo "$(basename "$0"): this user ($(id -un)) may not write $existing;" \
                "$(basename "$0") writes its build and what it makes under $(dirname "$own"):" \
                "run it as a user who may write there, or from a copy of the checkout" >&2
            exit 1
        fi
    done
    open_lock "$own" held_folder_fd
    if ! flock -n "$held_folder_fd"; then
        echo "$(basename "$0"): another run is using $own; try again once it has ended" >&2
        exit 1
    fi
}

# Opens the lock file of a folder, .lock, into the variable named; another user's lock file, where
# the folder is shared, through a read-only opening. A lock file this user may not open stops the
# script with one line.
open_lock() {
    local folder=$1 fd
    if ! { exec {fd}>>"$folder/.lock"; } 2>/dev/null && ! { exec {fd}<"$folder/.lock"; } 2>/dev/null; then
        echo "$(basename "$0"): $folder/.lock may not be opened by this user ($(id -un))" >&2
        exit 1
    fi
    printf -v "$2" %s "$fd"
}

# For demo.sh and gm.sh: configures build/default where it is not configured for this checkout yet
# (a build that is reruns CMake itself where its files changed), then builds the targets given.
# The folder is held meanwhile, so that runs of both scripts at once never build in it together:
# a run that finds it held says so and waits for the other's build to end, an hour at most.
build_targets() {
    local build=$root/build/default build_fd
    open_lock "$build" build_fd
    if ! flock -n "$build_fd"; then
        step "Waiting for another run's build in build/default to end"
        if ! flock -w 3600 "$build_fd"; then
            echo "$(basename "$0"): another run has been building in $build for an hour; try again once it has ended" >&2
            exit 1
        fi
    fi
    if ! configured_here "$build"; then
        step "Configuring the build in build/default"
        quietly cmake --preset default
    fi
    step "$1"
    shift
    quietly cmake --build --preset default --target "$@"
    exec {build_fd}>&-
}

# Whether the build folder was configured (its build files written) for this checkout, with the
# presets as they are now.
configured_here() {
    local build=$1 home
    [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ] && [ ! "$root/CMakePresets.json" -nt "$build/CMakeCache.txt" ] ||
        return 1
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
    [ -n "$home" ] && [ -d "$home" ] && [ "$(cd "$home" && pwd -P)" = "$(cd "$root" && pwd -P)" ]
}

# One line per step, on the terminal and in the log; the commands of a step write to the log only,
# and a failure names the log and shows its end.
steps_log=""
begin_steps() {
    steps_log=$1
    mkdir -p "$(dirname "$steps_log")"
    : >"$steps_log"
}
step() {
    echo "==> $*"
    echo "==> $*" >>"$steps_log"
}
quietly() {
    local status=0
    "$@" >>"$steps_log" 2>&1 || status=$?
    if ((status != 0)); then
        tail -n 20 "$steps_log" >&2
        echo "$(basename "$0"): $1 failed (exit status $status); its whole output is in $steps_log" >&2
        exit "$status"
    fi
}

# Whether this user can install packages: root, or a sudo that runs without asking, or one that
# may ask for the password on this terminal.
can_install() {
    [ "$(id -u)" -eq 0 ] && return 0
    command -v sudo > /dev/null 2>&1 || return 1
    sudo -n true > /dev/null 2>&1 && return 0
    [ -t 0 ]
}

# One line for packages that are missing where this user cannot install them: which, and what an
# administrator runs.
missing_packages_error() {
    local set_name=$1
    shift
    echo "$(basename "$0"): missing packages: $*; only an administrator can install them:" \
        "as root, run apt-get install --no-install-recommends $* (or scripts/setup.sh $set_name)" >&2
}

# For demo.sh and gm.sh: installs the packages of a set of scripts/setup.sh that are missing, as
# one step, or stops with one line where this user cannot install them.
install_missing() {
    local set_name=$1 what=$2 missing
    missing=$(bash "$root/scripts/setup.sh" "$set_name" --missing)
    [ -n "$missing" ] || return 0
    if ! can_install; then
        # shellcheck disable=SC2086
        missing_packages_error "$set_name" $missing
        exit 1
    fi
    step "Installing $what: $missing"
    quietly bash "$root/scripts/setup.sh" "$set_name" --log "$steps_log"
}
