#!/usr/bin/env bash
# Installs what Zelvarin needs to build and to run its tests, from Debian 12's packages. Idempotent: when
# everything is present it changes nothing and asks no server.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  libsndfile1-dev libcairo2-dev libfontconfig-dev libfreetype-dev libpng-dev libx11-dev libxtst-dev
  libcli11-dev nlohmann-json3-dev libebur128-dev libgtest-dev libgmock-dev libbenchmark-dev
  lv2-dev liblilv-dev lilv-utils sordi libsleef-dev dpf-source
  fonts-roboto-unhinted
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(clang clang-format libclang-rt-14-dev xvfb xdotool x11-apps x11-utils imagemagick jalv jackd2 sox ardour qtractor valgrind)
  # The Python package (built by setuptools driving CMake in a venv of Debian's interpreter) and its tests.
  packages+=(pybind11-dev python3-dev python3-pybind11 python3-numpy python3-pytest python3-dask python3-distributed
    python3-setuptools python3-wheel python3-venv)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
