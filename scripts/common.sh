# Shared by the scripts (sourced, never run): their --help text, the shared compiler cache, and
# for demo.sh and gm.sh one line per step with each step's own output kept in a log.

# Prints the comment block at the top of a script, after the #! line, without its "# ": the
# script's usage.
print_usage() {
    sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$1"
}

# Answers -h or --help anywhere among the arguments with the usage on stdout and exit 0.
answer_help() {
    local script=$1 arg
    shift
    for arg in "$@"; do
        case $arg in
        --) return 0 ;;
        -h | --help) print_usage "$script"; exit 0 ;;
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
