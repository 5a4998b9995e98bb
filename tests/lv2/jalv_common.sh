# Shared by the jalv tests (sourced, not run).

# Exits with status 77 (skipped), saying why, in sanitizer builds (jalv, with JACK and GTK, hangs with a
# sanitizer runtime preloaded) or without jalv.gtk3 or one of the tools named; sets jalv to jalv's path.
#   need_jalv_and TOOL...
need_jalv_and() {
  [ -z "${ZELVARIN_SANITIZED:-}" ] || { echo "sanitizer build: skipped"; exit 77; }
  jalv=$(command -v jalv.gtk3 || command -v jalv.gtk) || { echo "jalv.gtk3 not found: skipped"; exit 77; }
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool not found: skipped"; exit 77; }
  done
}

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
