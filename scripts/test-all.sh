#!/usr/bin/env bash
# Builds every preset (the firmware image for the controller, the host, the
# host with sanitizers, the bounded fuzzing runs), runs the image check, then
# the three host test presets side by side, the cores shared out between them
# so that no more test processes run than there are cores: the most to the
# sanitizers, whose tests take longest; each one's output is printed when it
# ends, and any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# The image first: the host tests run it on the emulated core.
for preset in stm32g431 host host-asan host-fuzz; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
echo "== test stm32g431"
ctest --preset stm32g431

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Test processes per preset: two cores for the short fuzzing runs, three
# quarters of the rest for the sanitizers, whose tests take some three times
# the host's CPU time, the others for the host.
declare -A share
share[host-fuzz]=$(( jobs >= 12 ? 2 : 1 ))
rest=$(( jobs - share[host-fuzz] ))
share[host-asan]=$(( rest > 1 ? (rest * 3 + 2) / 4 : 1 ))
share[host]=$(( rest - share[host-asan] > 0 ? rest - share[host-asan] : 1 ))
declare -A pid
for preset in host host-asan host-fuzz; do
  echo "== test $preset: ${share[$preset]} at a time"
  ctest --preset "$preset" -j "${share[$preset]}" >"$logs/$preset.log" 2>&1 &
  pid[$preset]=$!
done
failed=0
for preset in host host-asan host-fuzz; do
  status=0
  wait "${pid[$preset]}" || status=$?
  echo "== test $preset (exit $status)"
  cat "$logs/$preset.log"
  [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
