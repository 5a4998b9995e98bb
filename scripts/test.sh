#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Zelvarin and runs every test, stage by stage: the source layout, the
# plain build and its tests, the Python package, AddressSanitizer with UndefinedBehaviorSanitizer, ThreadSanitizer
# on the threaded tests, the signal processing and golden renders built for 64-bit ARM and run under qemu-user,
# then a short fuzzing run, then the Debian packages built, checked by lintian and installed into a fresh Debian
# root (scripts/package-test.sh). Starts an X server (Xvfb) for the editor's window tests when there is no display.
#
# Each stage prints its duration (wall clock and the CPU time of its processes) and its count of tests; the run
# stops at the first stage that fails, saying which, and ends with a table of the stages and a last line
# "N passed, N failed" that sums them. A new stage is one line below: `stage NAME COMMAND...`, where COMMAND
# exits non-zero on a failure and, when it runs tests, prints a closing line "N passed, N failed".
#
# Every build goes through ccache when it is installed (scripts/deps.sh installs it), so a second run on the
# same machine compiles only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# ---- stages -------------------------------------------------------------------------------------------------
stage_names=()
stage_times=()
stage_counts=()
passed_total=0
failed_total=0

# CPU seconds (user + system) of the finished child processes of this shell, from `times`. Called as it is,
# never in a pipe or a command substitution, which would run it in a subshell that has no children.
times_file=$(mktemp)
cpu_seconds() {
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
    printf "%d\n", t }' "$times_file")
}

summary() {
  echo "== summary"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-34s %-22s %s\n' "${stage_names[$i]}" "${stage_times[$i]}" "${stage_counts[$i]}"
  done
  echo "$passed_total passed, $failed_total failed"
}

# stage NAME COMMAND...: runs COMMAND, prints its duration, takes its closing "N passed, N failed" line (if any)
# into the totals, and ends the run when it fails.
stage() {
  local name=$1
  shift
  local log start cpu status=0
  log=$(mktemp)
  start=$(date +%s)
  cpu_seconds
  cpu=$cpu_now
  echo "== $name"
  set +e
  ("$@") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  local seconds=$(($(date +%s) - start))
  cpu_seconds
  cpu=$((cpu_now - cpu))
  local counts
  counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1 || true)
  rm -f "$log"
  stage_names+=("$name")
  stage_times+=("$(printf '%4d s (%d s CPU)' "$seconds" "$cpu")")
  if [ -n "$counts" ]; then
    stage_counts+=("$counts")
    local p f
    read -r p _ f _ <<<"${counts//,/}"
    passed_total=$((passed_total + p))
    failed_total=$((failed_total + f))
  else
    stage_counts+=("")
  fi
  echo "== $name: $seconds s, $cpu s CPU${counts:+, $counts}"
  if [ "$status" -ne 0 ]; then
    stage_counts[-1]="FAILED (exit status $status)${counts:+; $counts}"
    [ -n "$counts" ] || failed_total=$((failed_total + 1))
    summary
    echo "== FAILED: stage \"$name\" (exit status $status); the stages after it did not run" >&2
    exit 1
  fi
}

# ctest_run FOLDER ARGS...: the tests of a build folder, and a closing line counting them.
. scripts/ctest-run.sh

# build FOLDER CMAKE-ARGS... -- TARGETS...: configures FOLDER (with the compiler cache) and builds the targets
# (all of them when none are named). Warnings are errors in every build here: a new warning fails the run.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # A run in another clone of the tree (CI's next one) finds the same entries: paths inside the tree are hashed
  # relative to it, and the working folder is left out (the debug information names the folder that compiled
  # an object first). The fuzz, arm64 and Python builds below inherit this.
  if [ -z "${CCACHE_BASEDIR:-}" ] && [ -z "${CCACHE_HASHDIR:-}${CCACHE_NOHASHDIR:-}" ]; then
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  fi
fi
build() {
  local dir=$1
  shift
  local args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARIN_WERROR=ON "${launcher[@]}" "${args[@]}"
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$jobs" --target "$@"
  else
    cmake --build "$dir" -j"$jobs"
  fi
}

# The test programs that the tests of the plain build selected by ctest ARGS run, as target names: a sanitizer
# folder then builds these alone (their dependencies come with them). Prints nothing when a test runs a program
# that is not a target of the tree, so that the caller builds everything instead.
test_targets() {
  (cd build && ctest --show-only=json-v1 "$@") | /usr/bin/python3 -c '
import json, os, sys
root = os.path.realpath("build")
names = set()
for test in json.load(sys.stdin)["tests"]:
    program = os.path.realpath(test["command"][0])
    if os.path.dirname(program) != os.path.join(root, "bin"):
        sys.exit(0)
    names.add(os.path.basename(program))
print(" ".join(sorted(names)))'
}

# ---- the stages' commands -----------------------------------------------------------------------------------
plain_build() {
  # Configured with the tests and the Python module whatever the folder held before: demo.sh configures build/
  # without the tests, and on a machine set up by demo.sh alone (no pybind11 yet) the module's option was cached
  # off at that first configure, which installing pybind11 later does not change.
  build build -DZELVARIN_TESTS=ON -DZELVARIN_BENCH=ON -DZELVARIN_PYTHON=ON
}

# The Python package as a user installs it: a venv of Debian's interpreter (the first python3 on PATH may be
# another), pip installing it through setup.py, which takes the extension module from the plain build
# (ZELVARIN_BUILD_DIR) instead of compiling the core a second time; then its tests against the plain build's
# tool. pytest exits 0 when all passed, 1 when some failed, 5 when it found no tests: anything but 0 fails.
python_package() {
  local venv=build/python-venv log status=0
  rm -rf "$venv"
  /usr/bin/python3 -m venv --system-site-packages "$venv"
  ZELVARIN_BUILD_DIR=build CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$venv/bin/pip" install --quiet --no-build-isolation \
    --no-index .
  log=$(mktemp)
  (cd tests/python && ZELVARIN_CLI="$root/build/bin/zelvarin" "$root/$venv/bin/python" -m pytest -q \
    -p no:cacheprovider .) 2>&1 | tee "$log" || status=$?
  local last passed failed
  last=$(tail -n 1 "$log")
  rm -f "$log"
  passed=$(grep -oE '[0-9]+ passed' <<<"$last" | grep -oE '[0-9]+' || echo 0)
  failed=$(grep -oE '[0-9]+ (failed|errors?)' <<<"$last" | awk '{ n += $1 } END { print n + 0 }')
  echo "$passed passed, $failed failed"
  [ "$status" -eq 0 ] || echo "pytest exit status $status"
  return "$status"
}

# The sanitizer folders build what their tests run: no benchmark, Python module or artwork program (the artwork
# test compiles the program's sources itself). Their debug information is line tables only (-g1): enough for
# the sanitizers' reports to name each frame's function, file and line, at a fraction of the compile time.
sanitizer_args=(-DZELVARIN_TESTS=ON -DZELVARIN_BENCH=OFF -DZELVARIN_PYTHON=OFF -DZELVARIN_ARTWORK=OFF
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

asan_build() {
  build build-asan -DZELVARIN_SANITIZE=address,undefined "${sanitizer_args[@]}"
}

asan_tests() { ASAN_OPTIONS=detect_leaks=1 ctest_run build-asan -LE nosan; }

# ThreadSanitizer runs the threaded tests only, so its folder builds only their programs.
tsan_build() {
  local targets
  targets=$(test_targets -L threaded)
  [ -n "$targets" ] || echo "A threaded test runs a program that is not a target here: building every target"
  # shellcheck disable=SC2086 # a list of target names
  build build-tsan -DZELVARIN_SANITIZE=thread "${sanitizer_args[@]}" -- $targets
}
tsan_tests() { TSAN_OPTIONS=halt_on_error=1 ctest_run build-tsan -L threaded; }

# ---- the run ------------------------------------------------------------------------------------------------
xvfb_pid=""
cleanup() {
  rm -f "$times_file"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_display() {
  [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null || return 0
  # Xvfb picks a free display number and writes it to the file once it accepts connections. -noreset: by
  # default the server resets whenever its last client disconnects, and a connection made during that reset
  # is refused, so a test that connects right after another one closed would fail at random.
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] && export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
}

stage "packages" bash scripts/deps.sh --tests
stage "source layout" bash scripts/format.sh --check
start_display
# The arm64 stage's packages (the cross compiler, qemu-user, arm64 libraries) are fetched and installed while the
# plain build compiles, which needs none of them; the arm64 stage installs whatever is still missing itself.
# Nothing else runs apt-get meanwhile: the run waits for it before the next stage.
arm64_packages_log=$(mktemp)
bash scripts/arm64.sh --packages >"$arm64_packages_log" 2>&1 &
arm64_packages_pid=$!
stage "plain build" plain_build
wait "$arm64_packages_pid" || echo "(installing the arm64 packages beside the build failed; the arm64 stage tries again)"
sed 's/^/  arm64 packages: /' "$arm64_packages_log"
rm -f "$arm64_packages_log"
stage "plain tests" ctest_run build
stage "Python package" python_package
stage "ASan+UBSan build" asan_build
stage "ASan+UBSan tests" asan_tests
stage "TSan build (threaded tests)" tsan_build
stage "TSan tests" tsan_tests
stage "arm64 (cross build, qemu)" bash scripts/arm64.sh
stage "fuzzing (bounded)" bash fuzz/run.sh
stage "Debian packages (build, lintian, install)" bash scripts/package-test.sh
summary
