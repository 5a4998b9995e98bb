#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Zelvarin and runs every test: the plain build, then
# AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer on the threaded tests, then the
# signal processing and golden renders built for 64-bit ARM and run under qemu-user, then a short fuzzing run. Starts an X server (Xvfb) for the editor's window tests when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --tests
jobs=$(nproc)

echo "== source layout"
bash scripts/format.sh --check

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # Xvfb picks a free display number and writes it to the file once it accepts connections. -noreset: by
  # default the server resets whenever its last client disconnects, and a connection made during that reset
  # is refused, so a test that connects right after another one closed would fail at random.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] && export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
fi

# Each build is configured with its tests whatever the folder held before (demo.sh configures build/ without
# them), and a run that finds no tests fails rather than passing on nothing. Every build here treats warnings
# as errors: a new warning fails the run instead of scrolling past.
echo "== plain build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARIN_TESTS=ON -DZELVARIN_BENCH=ON \
  -DZELVARIN_WERROR=ON
cmake --build build -j"$jobs"
# The run's log is kept for the closing summary, so that the suite runs once.
plain_log=$(mktemp)
(cd build && ctest --no-tests=error --output-on-failure -j"$jobs") 2>&1 | tee "$plain_log"

# The Python package as a user installs it: a venv of Debian's interpreter (the first python3 on PATH may be
# another), pip building the extension through setup.py, then its tests against the plain build's tool.
# pytest exits 0 when all passed, 1 when some failed, 5 when it found no tests: anything but 0 fails the run.
echo "== Python package"
venv=build/python-venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-build-isolation --no-index .
pytest_log=$(mktemp)
if (cd tests/python && ZELVARIN_CLI="$OLDPWD/build/bin/zelvarin" "$OLDPWD/$venv/bin/python" -m pytest -q \
  -p no:cacheprovider .) >"$pytest_log" 2>&1; then
  pytest_status=0
else
  pytest_status=$?
fi
cat "$pytest_log"
pytest_summary=$(tail -n 1 "$pytest_log")
rm -f "$pytest_log"
if [ "$pytest_status" -ne 0 ]; then
  echo "Python package tests failed (pytest exit status $pytest_status): $pytest_summary"
  exit 1
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARIN_SANITIZE=address,undefined -DZELVARIN_TESTS=ON \
  -DZELVARIN_BENCH=OFF -DZELVARIN_PYTHON=OFF -DZELVARIN_WERROR=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --no-tests=error --output-on-failure -j"$jobs" -LE nosan)

echo "== ThreadSanitizer (threaded tests)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARIN_SANITIZE=thread -DZELVARIN_TESTS=ON \
  -DZELVARIN_BENCH=OFF -DZELVARIN_PYTHON=OFF -DZELVARIN_WERROR=ON
cmake --build build-tsan -j"$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --no-tests=error --output-on-failure -j"$jobs" -L threaded)

echo "== 64-bit ARM (cross build, tests under qemu-user)"
bash scripts/arm64.sh

if [ -x fuzz/run.sh ]; then
  echo "== fuzzing (bounded)"
  fuzz/run.sh
fi

echo "== summary: Python package: $pytest_summary"
echo "== summary: plain build"
grep -E 'tests passed|tests failed out of' "$plain_log"
rm -f "$plain_log"
