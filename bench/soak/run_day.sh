#!/usr/bin/env bash
# A simulated day of soak in parallel pieces: PIECES runs of HOURS simulated
# hours each (8 x 3 h by default), each with its own seed, and one more piece,
# the memory piece, that reports its resident memory more often. All run side
# by side as separate processes, at most JOBS at a time (by default all of
# them: PIECES + 1). Each piece's lines go to its own log in the output folder;
# at the end summary.txt lists the pieces, the simulated hours, the wall time,
# every check's result per piece and the memory piece's RSS over time. Exit
# status 1 when a check failed or a piece ended without its summary.
#
#   bench/soak/run_day.sh [--pieces N] [--hours H] [--memory-hours H] [--first-seed S]
#                         [--report S] [--memory-report S] [--jobs J] [--soak PATH] [--out DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
pieces=8
hours=3
memory_hours=""
first_seed=1
report=600
memory_report=300
jobs=""
soak="$root/build/host/bench/soak"
out="$root/build/host/soak-day"

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --pieces) pieces=$2; shift 2 ;;
    --hours) hours=$2; shift 2 ;;
    --memory-hours) memory_hours=$2; shift 2 ;;
    --first-seed) first_seed=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    --memory-report) memory_report=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --soak) soak=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) usage ;;
    *) echo "unknown option $1" >&2; usage ;;
  esac
done
memory_hours=${memory_hours:-$hours}
jobs=${jobs:-$((pieces + 1))}
memory_seed=$((first_seed + pieces))
[ -x "$soak" ] || { echo "no soak program at $soak (cmake --build --preset host --target soak)" >&2; exit 2; }
mkdir -p "$out"
rm -f "$out"/piece_*.log "$out"/memory_*.log "$out"/summary.txt

# One line per piece to start: log file, then the soak's arguments.
piece_list() {
  for ((i = 0; i < pieces; ++i)); do
    local seed=$((first_seed + i))
    echo "$out/piece_$seed.log --seed $seed --hours $hours --report $report"
  done
  echo "$out/memory_$memory_seed.log --seed $memory_seed --hours $memory_hours --report $memory_report"
}

start=$(date +%s)
running=0
while read -r log args; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086
  ("$soak" $args > "$log" 2>&1; echo "exit status $?" >> "$log") &
  running=$((running + 1))
done < <(piece_list)
wait
wall=$(($(date +%s) - start))

# The summary line's figure after `word` (events, cuts, torn, ...), or its t and wall.
summary_figure() {
  awk -v word="$2" '/^summary/ { getline; for (i = 1; i < NF; ++i) if ($i == word) print $(i + 1); exit }' "$1"
}

# "held", or "FAILED n times, first at T s: what", for one check of a log.
check_result() {
  local line
  line=$(grep -m1 "^check $2 " "$1" || true)
  case "$line" in
    "") echo "no result" ;;
    *" held") echo "held" ;;
    *) echo "FAILED${line#check $2 FAILED}" ;;
  esac
}

logs=("$out"/piece_*.log "$out"/memory_*.log)
{
  echo "soak day: $pieces pieces of $hours h (seeds $first_seed-$((memory_seed - 1)))," \
       "memory piece of $memory_hours h (seed $memory_seed), at most $jobs processes at once"
  echo "wall time $wall s"
  echo
  printf '%-12s %12s %8s %9s %7s %5s %5s %8s %8s %7s\n' piece "simulated s" "wall s" \
    "sim/wall" events cuts torn shown sent F2
  simulated=0
  for log in "${logs[@]}"; do
    name=$(basename "$log" .log)
    sim_s=$(summary_figure "$log" t)
    if [ -z "$sim_s" ]; then
      echo "$name: no summary ($(tail -n 1 "$log"))"
      continue
    fi
    values=$(summary_figure "$log" values)
    printf '%-12s %12s %8s %9s %7s %5s %5s %8s %8s %7s\n' "$name" "$sim_s" \
      "$(summary_figure "$log" wall)" "$(awk '/^summary/ { getline; print $7; exit }' "$log")" \
      "$(summary_figure "$log" events)" "$(summary_figure "$log" cuts)" \
      "$(summary_figure "$log" torn)" ${values//\// }
    case "$name" in piece_*) simulated=$(awk -v a="$simulated" -v b="$sim_s" 'BEGIN { print a + b }') ;; esac
  done
  echo "simulated hours in the pieces: $(awk -v s="$simulated" 'BEGIN { printf "%.2f", s / 3600 }')"
  echo
  echo "checks, per piece (ok: held through the piece; FAILED: first failure below)"
  names=$(grep -h '^check ' "${logs[@]}" | sed -E 's/^check (.*) (held|FAILED.*)$/\1/' |
    awk '!seen[$0]++')
  printf '  %-20s' check
  for log in "${logs[@]}"; do printf ' %-9s' "$(basename "$log" .log | sed 's/piece_/p/; s/memory_/mem/')"; done
  echo
  failures=""
  while read -r check; do
    [ -n "$check" ] || continue
    printf '  %-20s' "$check"
    for log in "${logs[@]}"; do
      result=$(check_result "$log" "$check")
      case "$result" in
        held) printf ' %-9s' ok ;;
        *) printf ' %-9s' FAILED
           failures+="  $(basename "$log" .log), $check: $result"$'\n' ;;
      esac
    done
    echo
  done <<< "$names"
  [ -z "$failures" ] || printf '\nfailures\n%s' "$failures"
  echo
  echo "RSS of the memory piece (simulated s, KiB)"
  grep -h '^t ' "$out"/memory_*.log |
    awk '{ for (i = 1; i < NF; ++i) if ($i == "rss") print "  " $2, $(i + 1) }' | awk '!seen[$0]++'
  echo
  if grep -q -h -e '^check .* FAILED' -e '^exit status [^0]' "${logs[@]}" ||
    [ "$(grep -l '^summary' "${logs[@]}" | wc -l)" -ne "${#logs[@]}" ]; then
    echo "FAILED: see above"
  else
    echo "all checks held in every piece"
  fi
} | tee "$out/summary.txt"

grep -q '^all checks held in every piece' "$out/summary.txt"
