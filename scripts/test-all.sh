#!/usr/bin/env bash
# Builds and runs every test preset (host, host with sanitizers, the bounded
# fuzzing runs) and the firmware image for the controller with its image check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# The image first: the host tests run it on the emulated core.
for preset in stm32g431 host host-asan host-fuzz; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
