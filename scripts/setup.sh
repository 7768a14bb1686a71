#!/usr/bin/env bash
# Installs the Debian packages the project builds with (compilers, CMake,
# GoogleTest, Google Benchmark, CLI11, the ARM cross toolchain, Python for the
# image check, clang with its libFuzzer runtime for the fuzz targets, gnuplot
# for the plots, ncurses for the front panel and tmux for its test, the Unicorn
# emulator that runs the firmware image on the virtual board). Uses sudo when
# not run as root; skips what is installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git python3
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
  clang-14 libclang-rt-14-dev
  python3-serial gnuplot-nox libncurses-dev tmux
  pkg-config libunicorn-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
