#!/usr/bin/env bash
# Runs the F1 resolution benchmark over the whole sweep, one process per point
# (a process holds one virtual counter), prints the table and the speed lines,
# gathers the data file (one block per mode, in frequency order) and plots it.
#
#   bench/run_resolution.sh [extra options of f1_resolution_bench]
#
# Environment: BENCH (the program), JOBS (parallel processes, at most 10),
# DATA and PLOT (output files, by default docs/resolution.dat and .svg).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH:-$root/build/host/bench/f1_resolution_bench}
jobs=${JOBS:-$(nproc)}
((jobs > 10)) && jobs=10
data=${DATA:-$root/docs/resolution.dat}
plot=${PLOT:-$root/docs/resolution.svg}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One point: its table rows and speed lines to I.txt, its data rows to I.dat.
run_point() {
  local bench=$1 work=$2 index=$3
  shift 3
  local header=--no-header
  ((index == 0)) && header=
  if ! "$bench" --points "$index" $header --data "$work/$index.dat" "$@" \
    >"$work/$index.txt" 2>"$work/$index.err"; then
    echo "point $index failed:" >&2
    cat "$work/$index.err" >&2
    return 1
  fi
}
export -f run_point

count=$("$bench" --list "$@" | wc -l)
seq 0 $((count - 1)) | xargs -P "$jobs" -I{} bash -c 'run_point "$@"' _ "$bench" "$work" {} "$@"

outputs=()
for ((i = 0; i < count; i++)); do outputs+=("$work/$i.txt"); done
grep -hv '^speed:' "${outputs[@]}"
echo
grep -h '^speed:' "${outputs[@]}"

mkdir -p "$(dirname "$data")" "$(dirname "$plot")"
{
  head -n 2 "$work/0.dat"
  grep -hv '^#' "$work"/*.dat | sort -k2,2n -k1,1g |
    awk 'NR > 1 && $2 != mode { print ""; print "" } { mode = $2; print }'
} >"$data"
setup=$(sed -n 's/^# setup: //p' "$work/0.dat")
gnuplot -e "datafile='$data'; outfile='$plot'; setup='$setup'" "$root/bench/resolution.gp"
echo
echo "data: $data"
echo "plot: $plot"
