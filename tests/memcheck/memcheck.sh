#!/bin/sh
# memcheck.sh [--x-window] CYCLES PROGRAM ARGS...: runs PROGRAM ARGS... CYCLES under valgrind's memcheck and
# fails unless it exits 0 with no memcheck error and nothing definitely or indirectly lost: with a cycle
# count above one, that is 0 bytes lost per cycle. --x-window starts an X server of its own (Xvfb) and names
# its root window in ZELVARIN_PARENT_WINDOW, for a program that opens an editor in it. Exit status 77
# (skipped) without valgrind (or Xvfb and xwininfo, when asked for), or in sanitizer builds.
set -u
window=""
[ "$1" = "--x-window" ] && { window=1; shift; }
cycles=$1
shift
[ -z "${ZELVARIN_SANITIZED:-}" ] || { echo "sanitizer build: skipped (valgrind cannot run it)"; exit 77; }
command -v valgrind >/dev/null || { echo "valgrind not found: skipped"; exit 77; }
log=$(mktemp)
xvfb_pid=""
trap 'rm -f "$log" "$log.display"; [ -z "$xvfb_pid" ] || kill "$xvfb_pid"' EXIT
if [ -n "$window" ]; then
  for tool in Xvfb xwininfo; do
    command -v $tool >/dev/null || { echo "$tool not found: skipped"; exit 77; }
  done
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$log.display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$log.display" ] && break; sleep 0.1; done
  [ -s "$log.display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  DISPLAY=":$(head -n 1 "$log.display")"
  export DISPLAY
  ZELVARIN_PARENT_WINDOW=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-fA-F]*\).*/\1/p')
  export ZELVARIN_PARENT_WINDOW
fi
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
