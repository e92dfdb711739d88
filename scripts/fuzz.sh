#!/usr/bin/env bash
# Builds the fuzz preset, makes the seeds (scripts/fuzz-seeds.sh) and runs the fuzz targets.
#
#   scripts/fuzz.sh [TARGET…] [--seconds N] [--jobs J]     fuzz each target for N s (default 60)
#   scripts/fuzz.sh [TARGET…] --replay                     each seed and regression input once;
#                                                          without TARGET also the render and
#                                                          engine tests of the fuzz build
#   scripts/fuzz.sh [TARGET…] --runs N --seed S            a fixed budget with a fixed seed
#
# TARGET is a fuzz target (default: all of build/fuzz/fuzz/targets.txt). J targets run at a time
# (default: the number of cores), each with -timeout=10 -rss_limit_mb=2048, over its growing corpus
# build/fuzz/corpus/<target> (a fresh one under --seed, so that the run repeats), its seeds and
# fuzz/regressions/<target>/; a replay also runs the seeds too large to fuzz
# (build/fuzz/seeds-large). --seconds and --runs together stop at whichever comes first.
#
# Each target prints one line: executions, executions per second, coverage (cov, ft), corpus size
# and findings. A finding (crash, leak, timeout, out of memory) is minimised into
# fuzz/regressions/<target>/ and the script exits non-zero; so does a replay that fails. Logs
# are in build/fuzz/logs/<target>.log.
#
# Other options: --no-build (use the built targets and the seeds as they are), --regressions DIR
# (the folder of the regression inputs, default fuzz/regressions).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
cd "$root"

seconds=""
runs=""
seed=""
jobs=$(nproc)
mode=fuzz
build=1
regressions=$root/fuzz/regressions
targets=()
while (($# > 0)); do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --replay) mode=replay; shift ;;
    --no-build) build=0; shift ;;
    --regressions) regressions=$(cd "$2" && pwd); shift 2 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
if [[ -z $seconds && -z $runs ]]; then
    seconds=60
fi

out=$root/build/fuzz
export CCACHE_BASEDIR=$root
if ((build)); then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    bash scripts/fuzz-seeds.sh >/dev/null
fi
named=${#targets[@]}
if ((named == 0)); then
    mapfile -t targets <"$out/fuzz/targets.txt"
fi
for target in "${targets[@]}"; do
    if [[ ! -x $out/fuzz/$target ]]; then
        echo "fuzz.sh: no fuzz target $target in $out/fuzz" >&2
        exit 2
    fi
done

# Preferences of the runs never touch the user's or the machine's own (the targets also point
# them at their own scratch folder).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export NOTARA_REGISTRY_USER=$scratch/user.reg
export NOTARA_REGISTRY_MACHINE=$scratch/machine.reg
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# The sample files the import and patch targets load in place of the ones their inputs name.
export NOTARA_FUZZ_SAMPLES=$out/seeds/samples
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$out/logs" "$out/artifacts" "$out/corpus"

# The folders of a target's inputs: its seeds and regression inputs, and in a replay also the
# seeds too large to fuzz.
input_folders() {
    local target=$1 folder
    local -a folders=("$out/seeds/$target" "$regressions/$target")
    [[ $mode == replay ]] && folders+=("$out/seeds-large/$target")
    for folder in "${folders[@]}"; do
        if [[ -d $folder ]] && [[ -n $(find "$folder" -maxdepth 1 -type f -print -quit) ]]; then
            printf '%s\n' "$folder"
        fi
    done
}

# One target: its log and a line of results in $scratch/<target>.result; exit 0 when nothing was
# found.
run_target() {
    local target=$1
    local program=$out/fuzz/$target
    local log=$out/logs/$target.log
    local artifacts=$out/artifacts/$target/
    local -a inputs options
    mapfile -t inputs < <(input_folders "$target")
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1)
    if [[ $mode == replay ]]; then
        # Files as arguments: each runs once, whole, whatever its size.
        local -a files=()
        if ((${#inputs[@]} > 0)); then
            mapfile -t files < <(find "${inputs[@]}" -maxdepth 1 -type f | sort)
        fi
        local status=0 count=${#files[@]}
        if ((count > 0)); then
            "$program" "${options[@]}" "${files[@]}" >"$log" 2>&1 || status=$?
        else
            echo "no inputs" >"$log"
        fi
        local verdict=ok
        ((status == 0)) || verdict="FAILED (exit $status, see $log)"
        printf '%-18s replayed %d inputs: %s\n' "$target" "$count" "$verdict" >"$scratch/$target.result"
        return $status
    fi

    local corpus=$out/corpus/$target
    if [[ -n $seed ]]; then
        corpus=$scratch/corpus-$target
        rm -rf "$corpus"
        options+=(-seed="$seed")
    fi
    mkdir -p "$corpus"
    [[ -n $seconds ]] && options+=(-max_total_time="$seconds")
    [[ -n $runs ]] && options+=(-runs="$runs")
    [[ -f $out/dict/$target.dict ]] && options+=(-dict="$out/dict/$target.dict")
    local status=0
    "$program" "${options[@]}" "$corpus" "${inputs[@]}" >"$log" 2>&1 || status=$?

    local execs rate cov ft corp
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    corp=$(grep -oE 'corp: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)

    # Findings: each artifact minimised into the regression folder.
    local findings=0 artifact kind name
    for artifact in "$artifacts"*; do
        [[ -f $artifact ]] || continue
        name=$(basename "$artifact")
        kind=${name%%-*}
        case $kind in crash | leak | timeout | oom) ;; *) continue ;; esac
        findings=$((findings + 1))
        mkdir -p "$regressions/$target"
        # libFuzzer bounds each minimising step, not the whole; a timeout's steps take long.
        # What it found so far stays when the bound stops it.
        timeout 600 "$program" -minimize_crash=1 -max_total_time=120 -timeout=10 -rss_limit_mb=2048 \
            -exact_artifact_path="$regressions/$target/$name" "$artifact" >>"$log.minimize" 2>&1 || true
        [[ -f $regressions/$target/$name ]] || cp "$artifact" "$regressions/$target/$name"
    done
    if ((status != 0 && findings == 0)); then
        findings=1 # the run failed without leaving an input: see the log
    fi
    printf '%-18s %10s execs %7s exec/s  cov %5s  ft %6s  corpus %5s  findings %d\n' \
        "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings" \
        >"$scratch/$target.result"
    ((findings == 0))
}

failed=0
running=0
for target in "${targets[@]}"; do
    if ((running >= jobs)); then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done

for target in "${targets[@]}"; do
    cat "$scratch/$target.result" 2>/dev/null || echo "$target: no result"
done

# A whole replay also runs the renderer's and the engine's tests once under clang's sanitizers.
if [[ $mode == replay ]] && ((!named)); then
    for program in render_tests engine_tests; do
        log=$out/logs/$program.log
        # The fuzz build makes no extension library to load.
        if NOTARA_GUI=headless "$out/tests/$program" --gtest_brief=1 \
            --gtest_filter=-'*StreamingLoadedExtension*' >"$log" 2>&1; then
            printf '%-18s passed\n' "$program"
        else
            printf '%-18s FAILED (see %s)\n' "$program" "$log"
            failed=1
        fi
    done
fi
if ((failed)); then
    if [[ $mode == replay ]]; then
        echo "fuzz.sh: a replayed input failed"
    else
        echo "fuzz.sh: findings are in $regressions (logs in $out/logs)"
    fi
    exit 1
fi
