# The set-up of the paired shopseek bench scripts, sourced with their first
# two arguments: BUILD-DIR (default build) and BEFORE-BUILD-DIR (optional).
#
# Gives $build and $before (absolute; $before empty without one), $work (a
# scratch directory removed at exit), $pin (taskset -c $TASKSET_CPU, or
# nothing), $sides (after, or before and after), dir_of SIDE (that side's
# build directory), and the busy book's directory in $work/db (fullbook.sh;
# BOOK_SCALE defaults to busy).
build=$(realpath "${1:-build}")
before=${2:+$(realpath "$2")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[[ -n ${TASKSET_CPU:-} ]] && pin=(taskset -c "$TASKSET_CPU")
export BOOK_SCALE=${BOOK_SCALE:-busy}
source bench/shopseek/fullbook.sh
sides=(after)
[[ -n $before ]] && sides=(before after)
dir_of() { if [[ $1 == before ]]; then echo "$before"; else echo "$build"; fi; }
