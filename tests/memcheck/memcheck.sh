#!/bin/sh
# memcheck.sh CYCLES PROGRAM ARGS...: runs PROGRAM ARGS... CYCLES under valgrind's memcheck and fails unless
# it exits 0 with no memcheck error and nothing definitely or indirectly lost: with a cycle count above
# one, that is 0 bytes lost per cycle. Exit status 77 (skipped) without valgrind or in sanitizer builds.
set -u
cycles=$1
shift
[ -z "${ZELVARIN_SANITIZED:-}" ] || { echo "sanitizer build: skipped (valgrind cannot run it)"; exit 77; }
command -v valgrind >/dev/null || { echo "valgrind not found: skipped"; exit 77; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --error-exitcode=99 --log-file="$log" "$@" "$cycles"
status=$?
grep -E 'definitely lost:|indirectly lost:|ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== *//'
if [ "$status" -ne 0 ]; then
  echo "FAIL: exit status $status over $cycles cycles"
  cat "$log"
  exit 1
fi
echo "PASS: $cycles cycles, no memcheck error, nothing lost"
