#!/bin/sh
# jalv (GTK) opens the stereo plug-in with its UI on the X server in DISPLAY, with JACK's dummy backend for
# audio; a screenshot of the UI's window must show the panel as the editor renders it offscreen.
#
# Usage: jalv_screenshot.sh ZELVARIN_CLI OUTPUT_DIR   (LV2_PATH names the folder holding Zelvarin.lv2)
# Exit status 77 (skipped) without an X server, without jalv, jackd or ImageMagick, or in sanitizer builds.
set -u
. "$(dirname "$0")/jalv_common.sh"
cli=$1
out=$2

# Sanitizer builds check their UI binary in lv2_ui_tests only.
need_jalv_and jackd xdotool xwininfo xwd convert compare
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set: skipped"; exit 77; }

mkdir -p "$out"
server="zelvarin-test-$$"
jackd_pid=""
jalv_pid=""
cleanup() {
  stop "$jalv_pid" jalv
  stop "$jackd_pid" jackd
}
trap cleanup EXIT

# The panel as the editor draws it: default settings, needle at rest.
"$cli" render-ui --meter 0 "$out/panel_reference.png" >/dev/null || { echo "render-ui failed"; exit 1; }

JACK_DEFAULT_SERVER=$server jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$out/jackd.log" 2>&1 &
jackd_pid=$!
sleep 1

JACK_DEFAULT_SERVER=$server "$jalv" urn:brevanox:zelvarin:stereo >"$out/jalv.log" 2>&1 &
jalv_pid=$!

# The UI's window: the window of the panel's size (1084 x 332 at scale 1) inside jalv's windows.
geometry=""
for i in $(seq 1 40); do
  for top in $(xdotool search --pid "$jalv_pid" 2>/dev/null); do
    geometry=$(xwininfo -tree -id "$top" 2>/dev/null | grep -E ' 1084x332\+' | head -n 1)
    [ -n "$geometry" ] && break
  done
  [ -n "$geometry" ] && break
  kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv exited:"; cat "$out/jalv.log"; exit 1; }
  sleep 0.25
done
[ -n "$geometry" ] || { echo "no 1084x332 window appeared"; cat "$out/jalv.log"; exit 1; }
id=$(echo "$geometry" | awk '{print $1}')

# Let the meter settle (the ballistics start from full scale) and the window draw.
sleep 3
xwd -silent -id "$id" | convert xwd:- "$out/jalv_ui.png" || { echo "screenshot failed"; exit 1; }

# Pixels that differ by more than a little from the offscreen panel.
differing=$(compare -metric AE -fuzz 6% "$out/jalv_ui.png" "$out/panel_reference.png" "$out/jalv_ui_diff.png" 2>&1 >/dev/null)
total=$((1084 * 332))
echo "screenshot $out/jalv_ui.png: $differing of $total pixels differ from the offscreen panel"
case "$differing" in
  ''|*[!0-9]*) echo "compare failed: $differing"; exit 1 ;;
esac
[ "$differing" -le $((total / 1000)) ] || exit 1
exit 0
