#!/usr/bin/env bash
# Installs the Debian packages a command needs that are missing, and says which it installs.
# Touches the network only when something is missing.
#
#   scripts/setup.sh [demo|gm|tests] [--missing] [--log FILE]
#
#   demo     what scripts/demo.sh needs: compilers, build tools and the libraries the build
#            links (scripts/packages-demo.txt)
#   gm       the demo's packages and the General MIDI bank TimGM6mb (scripts/packages-gm.txt)
#   tests    (the default) everything scripts/test.sh and the benchmarks need besides: the outside
#            checkers, clang, Xvfb, JACK (scripts/packages-tests.txt)
#   --missing  only print the missing packages, on one line, and install nothing
#   --log FILE apt-get's output goes to FILE instead of the terminal
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
answer_help "$0" "$@"

set_name=tests
only_list=0
log=""
while (($# > 0)); do
    case $1 in
    demo | gm | tests) set_name=$1; shift ;;
    --missing) only_list=1; shift ;;
    --log)
        (($# >= 2)) || usage_error "$0" "--log needs a file"
        log=$2
        shift 2
        ;;
    *) usage_error "$0" "unknown argument \"$1\"" ;;
    esac
done

lists=("$here/packages-demo.txt")
case $set_name in
gm) lists+=("$here/packages-gm.txt") ;;
tests) lists+=("$here/packages-gm.txt" "$here/packages-tests.txt") ;;
esac

wanted=()
while IFS= read -r pkg; do
    pkg=${pkg%%#*}
    pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    wanted+=("$pkg")
done < <(cat "${lists[@]}")

# One question to dpkg for the whole list (a question per package costs seconds on every run
# of gm.sh and demo.sh). A package dpkg has never heard of is simply absent from its answer.
declare -A installed=()
while read -r name plain status; do
    if [ "$status" = installed ]; then
        installed[$name]=1
        installed[$plain]=1
    fi
done < <(dpkg-query -W -f='${binary:Package} ${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done

if ((only_list)); then
    echo "${missing[*]}"
    exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: every package for $set_name is present"
    exit 0
fi

if ! can_install; then
    missing_packages_error "$set_name" "${missing[@]}"
    exit 1
fi
echo "setup: installing ${#missing[@]} packages for $set_name: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
install() {
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
if [ -n "$log" ]; then
    install >>"$log" 2>&1 || { echo "setup: apt-get failed; its output is in $log" >&2; exit 1; }
else
    install
fi
