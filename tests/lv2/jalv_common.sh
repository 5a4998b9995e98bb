# Shared by the jalv tests (sourced, not run).

# Ends a child: SIGTERM, then SIGKILL if it has not exited within 5 s. jalv can hang in its own shutdown, and
# the test must not wait on it.
#   stop PID NAME
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || return 0
  (sleep 5 </dev/null >/dev/null 2>&1 && kill -9 "$1" 2>/dev/null && echo "$2 did not exit on SIGTERM: killed") &
  watchdog=$!
  wait "$1" 2>/dev/null
  kill "$watchdog" 2>/dev/null
}
