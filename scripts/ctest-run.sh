# Sourced by the test scripts (scripts/test.sh, scripts/arm64.sh); uses their $jobs.
#
# ctest_run FOLDER ARGS...: the tests of a build folder, and a closing line counting them. A run that finds no
# tests fails rather than passing on nothing; skipped tests (status 77, or GTEST_SKIP) count as neither.
ctest_run() {
  local dir=$1
  shift
  local log status=0
  log=$(mktemp)
  (cd "$dir" && ctest --no-tests=error --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log" || status=$?
  local line total failed skipped
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  skipped=$(grep -cE '\(Skipped\)$' "$log" || true)
  rm -f "$log"
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    echo "$((total - failed - skipped)) passed, $failed failed${skipped:+ ($skipped skipped)}"
  fi
  return "$status"
}
