#!/usr/bin/env bash
# Builds the signal processing and the whole strip for 64-bit ARM (AArch64) with Debian 12's cross compiler
# and runs their tests under qemu-user: dsp_tests, and golden_tests on the scalar and the NEON vector units.
# Only those two programs are built (no editor, no plug-in formats, no file tool), in build-arm64/.
# Run as root (or with sudo) on Debian 12; idempotent: installs only what is missing, and when nothing is
# it asks no server. `arm64.sh --packages` installs what is missing and stops there (the test script runs that
# in the background while it compiles the plain build).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "arm64.sh: $*" >&2
  exit 1
}

build=build-arm64
jobs=$(nproc)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# The machine's own packages (the cross compiler, qemu) and the arm64 builds of the libraries the two programs
# link or that the configuration looks for (the file runner, always configured, wants sndfile and libebur128).
packages=(
  cmake make pkg-config g++-aarch64-linux-gnu qemu-user nlohmann-json3-dev
  libsleef-dev:arm64 libgtest-dev:arm64 libsndfile1-dev:arm64 libebur128-dev:arm64
)

echo "== arm64: packages"
[ "$(dpkg --print-architecture)" = amd64 ] || fail "this script cross-builds from an amd64 machine, not $(dpkg --print-architecture)"
added=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64 || fail "cannot add the arm64 architecture to dpkg"
  added=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "$added" -eq 1 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq || fail "apt-get update failed (with the arm64 architecture added)"
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
      || fail "apt-get could not install: ${missing[*]}"
  fi
fi

[ "${1:-}" != --packages ] || exit 0

echo "== arm64: configure and build"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# pybind11 is not looked for: the machine's own copy would ask for an amd64 Python to link against.
# Line tables (-g1) are all the debug information a failure's backtrace needs here.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DZELVARIN_EDITOR=OFF -DZELVARIN_AAX=OFF -DZELVARIN_LV2=OFF -DZELVARIN_VST3=OFF -DZELVARIN_CLAP=OFF \
  -DZELVARIN_CLI=OFF -DZELVARIN_PYTHON=OFF -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON -DZELVARIN_BENCH=OFF -DZELVARIN_FUZZ=OFF \
  -DZELVARIN_TESTS=ON "-DZELVARIN_TEST_AREAS=dsp;golden" -DZELVARIN_WERROR=ON "${launcher[@]}" >/dev/null \
  || fail "cmake could not configure the arm64 build in $build"
cmake --build "$build" -j"$jobs" --target dsp_tests golden_tests || fail "the arm64 build of dsp_tests and golden_tests failed"
# The ELF header's machine field: 0xb7 is AArch64 (so the tests below cannot pass by running natively).
for program in dsp_tests golden_tests; do
  [ "$(od -An -tx1 -j18 -N2 "$build/bin/$program" | tr -d ' ')" = b700 ] || fail "$build/bin/$program is not an AArch64 program"
done

echo "== arm64: tests under qemu"
. scripts/ctest-run.sh
status=0
ctest_run "$build" || status=$?
[ "$status" -eq 0 ] || fail "arm64 tests failed under qemu (see above)"
