#!/usr/bin/env bash
# Builds and runs every test preset (host, host with sanitizers, the bounded
# fuzzing runs) and the firmware image for the controller with its image check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in host host-asan host-fuzz stm32g431; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
