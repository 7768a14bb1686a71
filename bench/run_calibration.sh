#!/usr/bin/env bash
# Runs the calibration benchmark over receiver jitters of 5, 20 and 50 ns and
# filter lengths of 10 to 1800 s, one process per point (a process holds one
# virtual counter), prints the table, writes the data file and plots it.
#
#   bench/run_calibration.sh [extra options of pps_calibration_bench]
#
# Environment: BENCH (the program), JOBS (parallel processes), DATA and PLOT
# (output files, by default docs/calibration.dat and .svg).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH:-$root/build/host/bench/pps_calibration_bench}
jobs=${JOBS:-$(nproc)}
data=${DATA:-$root/docs/calibration.dat}
plot=${PLOT:-$root/docs/calibration.svg}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

points=()
for jitter in 5 20 50; do
  for length in 1800 600 300 100 30 10; do points+=("$jitter $length"); done
done

# One point: JITTER LENGTH, then the extra options; its line to JITTER-LENGTH.txt.
run_point() {
  local bench=$1 work=$2 jitter=$3 length=$4
  shift 4
  "$bench" --no-header --jitter-ns "$jitter" --length "$length" "$@" >"$work/$jitter-$length.txt"
}
export -f run_point

printf '%s\n' "${points[@]}" |
  xargs -P "$jobs" -L 1 bash -c 'run_point "$0" "$1" "${@: -2}" "${@:2:$#-3}"' "$bench" "$work" "$@"

{
  echo "# jitter_ns length_s results rms_error limit ratio"
  for jitter in 5 20 50; do
    for length in 10 30 100 300 600 1800; do cat "$work/$jitter-$length.txt"; done
    printf '\n\n'
  done
} >"$data"
grep -v '^$' "$data" | column -t
gnuplot -e "data='$data'; out='$plot'" "$root/bench/calibration.gp"
echo "plot: $plot"
