#!/bin/sh
# The editor in a real host: jalv (GTK) runs the stereo plug-in with its UI on an X server of its own (Xvfb,
# 1280 x 1024, so the result does not depend on the server the test run has) and a JACK server of its own
# (dummy backend), with jack_simple_client's sines at the plug-in's inputs. jalv prints the plug-in's
# output ports.
#   1. At the default threshold the gain_reduction port reads about 0, and the needle's pixels are those
#      of the panel drawn offscreen with the meter at the port's value.
#   2. A drag on the editor's Threshold knob (xdotool) lowers the threshold: the plug-in compresses, its
#      gain_reduction port rises, and the needle's pixels follow to the port's new value.
#   3. Dragging the knob back up brings the port, and the needle, back to rest.
#   4. jalv started again with the threshold the drag set (-5 dB, half the knob's travel) given on its
#      command line reads the same gain reduction as after the drag: the edit reached the plug-in's port
#      with that value.
#
# Usage: jalv_meter_edit.sh ZELVARIN_CLI OUTPUT_DIR   (LV2_PATH names the folder holding Zelvarin.lv2)
# Exit status 77 (skipped) without Xvfb, jalv, jackd, the JACK example clients, xdotool or ImageMagick, or in
# sanitizer builds.
set -u
. "$(dirname "$0")/jalv_common.sh"
cli=$1
out=$2

need_jalv_and Xvfb jackd jack_simple_client jack_connect jack_lsp xdotool xwininfo xwd convert compare stdbuf

rm -rf "$out"
mkdir -p "$out"
server="zelvarin-meter-$$"
xvfb_pid=""
jackd_pid=""
jalv_pid=""
tone_pid=""
cleanup() {
  stop "$tone_pid" jack_simple_client
  stop "$jalv_pid" jalv
  stop "$jackd_pid" jackd
  stop "$xvfb_pid" Xvfb
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- jalv's log (end)"
  tail -n 20 "$out/jalv.log"
  exit 1
}

# An X server of our own: Xvfb picks a free display and names it once it accepts connections.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { echo "Xvfb did not start"; cat "$out/xvfb.log"; exit 1; }
DISPLAY=":$(head -n 1 "$out/display")"
export DISPLAY
export JACK_DEFAULT_SERVER="$server"

# The needle's rectangle: where the panel drawn with the meter at 0 and at 1 differ.
"$cli" render-ui --meter 0 "$out/meter_0.png" >/dev/null || fail "render-ui failed"
"$cli" render-ui --meter 1 "$out/meter_1.png" >/dev/null || fail "render-ui failed"
needle=$(convert "$out/meter_0.png" "$out/meter_1.png" -compose difference -composite -threshold 1% -format '%@' info:)
case "$needle" in
  *x*+*+*) ;;
  *) fail "no needle rectangle: $needle" ;;
esac

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$out/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

# --print-controls prints every output port at each UI update; line-buffered, so the log is current.
stdbuf -oL "$jalv" --print-controls urn:brevanox:zelvarin:stereo >"$out/jalv.log" 2>&1 &
jalv_pid=$!

# The UI's window: the window of the panel's size (1084 x 332 at scale 1) among jalv's windows.
window=""
for _ in $(seq 80); do
  for top in $(xdotool search --pid "$jalv_pid" 2>/dev/null); do
    window=$(xwininfo -tree -id "$top" 2>/dev/null | grep -E ' 1084x332\+' | tail -n 1 | awk '{print $1}')
    [ -n "$window" ] && break
  done
  [ -n "$window" ] && break
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"
  sleep 0.25
done
[ -n "$window" ] || fail "no 1084x332 window appeared"
wx=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
wy=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')

# The test signal: jack_simple_client's two sines, into the plug-in's inputs.
jack_simple_client >"$out/tone.log" 2>&1 &
tone_pid=$!
connect_tone() {
  inputs=""
  for _ in $(seq 50); do
    inputs=$(jack_lsp 2>/dev/null | grep -E ':in_[lr]$')
    sources=$(jack_lsp 2>/dev/null | grep -E '^jack_simple_client:output[12]$')
    [ "$(echo "$inputs" | grep -c .)" = 2 ] && [ "$(echo "$sources" | grep -c .)" = 2 ] && break
    sleep 0.1
  done
  jack_connect jack_simple_client:output1 "$(echo "$inputs" | grep ':in_l$')" || fail "cannot connect the left input"
  jack_connect jack_simple_client:output2 "$(echo "$inputs" | grep ':in_r$')" || fail "cannot connect the right input"
}
connect_tone

# The gain_reduction port's last value printed.
log="$out/jalv.log"
port_value() {
  grep -E '^gain_reduction = ' "$log" | tail -n 1 | awk '{print $3}'
}
# Waits until the port's value has settled (the meter's ballistics): two readings 0.5 s apart within 0.002,
# after at least 1 s. Prints the value.
settled_value() {
  sleep 1
  previous=$(port_value)
  for _ in $(seq 40); do
    sleep 0.5
    value=$(port_value)
    if [ -n "$previous" ] && [ -n "$value" ] && awk -v a="$previous" -v b="$value" 'BEGIN { d = a - b; exit !(d < 0.002 && d > -0.002) }'; then
      echo "$value"
      return 0
    fi
    previous=$value
  done
  echo "${value:-none}"
  return 1
}
# The meter value (in hundredths) whose offscreen needle matches the window's needle best, near the port's
# value; prints "VALUE MISMATCHED_PIXELS".
needle_reading() {
  sleep 0.3 # a frame drawn after the last port event
  xwd -silent -id "$window" | convert xwd:- -crop "$needle" +repage "$out/needle_$1.png" || fail "screenshot failed"
  centre=$(awk -v v="$2" 'BEGIN { printf "%d", v * 100 + 0.5 }')
  best=""
  best_pixels=""
  for m in $(seq $((centre - 3)) $((centre + 3))); do
    [ "$m" -ge 0 ] && [ "$m" -le 100 ] || continue
    value=$(awk -v m="$m" 'BEGIN { printf "%.2f", m / 100 }')
    "$cli" render-ui --meter "$value" "$out/panel.png" >/dev/null || fail "render-ui failed"
    convert "$out/panel.png" -crop "$needle" +repage "$out/reference.png"
    pixels=$(compare -metric AE -fuzz 6% "$out/needle_$1.png" "$out/reference.png" null: 2>&1)
    case "$pixels" in ''|*[!0-9]*) fail "compare failed: $pixels" ;; esac
    if [ -z "$best_pixels" ] || [ "$pixels" -lt "$best_pixels" ]; then
      best=$value
      best_pixels=$pixels
    fi
  done
  echo "$best $best_pixels"
}
# The needle must show the port's value: its best match within 0.02 of it, with few pixels off.
check_needle() {
  set -- $(needle_reading "$1" "$2") "$1" "$2"
  reading=$1 mismatched=$2 step=$3 port=$4
  area=$(echo "$needle" | awk -F'[x+]' '{print $1 * $2}')
  echo "$step: port $port, needle reads $reading ($mismatched of $area pixels off its offscreen drawing)"
  awk -v a="$reading" -v b="$port" 'BEGIN { d = a - b; exit !(d <= 0.02 && d >= -0.02) }' ||
    fail "$step: the needle reads $reading, the port $port"
  [ "$mismatched" -le $((area / 50)) ] || fail "$step: $mismatched of $area needle pixels differ from the offscreen needle"
}
# A vertical drag on the Threshold knob (654,229 - 717,292 in editor units) by DY pixels (down is positive),
# in steps, as a hand moves.
drag_threshold() {
  x=$((wx + 685))
  y=$((wy + 260))
  xdotool mousemove "$x" "$y" sleep 0.1 mousedown 1 sleep 0.1
  for i in 1 2 3 4 5 6 7 8 9; do xdotool mousemove "$x" $((y + $1 * i / 9)) sleep 0.05; done
  xdotool mouseup 1
}

rest=$(settled_value) || fail "the gain_reduction port did not settle (last $rest)"
awk -v v="$rest" 'BEGIN { exit !(v < 0.05) }' || fail "at the default threshold the port reads $rest"
check_needle rest "$rest"

# Half the knob's travel down (126 of 252 pixels at its gearing): the threshold from +10 to -5 dB.
drag_threshold 126
compressed=$(settled_value) || fail "the gain_reduction port did not settle after the edit (last $compressed)"
awk -v a="$compressed" -v b="$rest" 'BEGIN { exit !(a > b + 0.1) }' ||
  fail "after lowering the threshold in the editor the port reads $compressed (before: $rest)"
check_needle compressed "$compressed"

# And back up: the port and the needle return to rest.
drag_threshold -200
back=$(settled_value) || fail "the gain_reduction port did not settle after the second edit (last $back)"
awk -v v="$back" 'BEGIN { exit !(v < 0.05) }' || fail "after raising the threshold again the port reads $back"
check_needle back "$back"

# The same threshold given to a fresh jalv: the same gain reduction as the drag gave.
stop "$jalv_pid" jalv
log="$out/jalv_threshold.log"
stdbuf -oL "$jalv" --print-controls -c threshold=-5 urn:brevanox:zelvarin:stereo >"$log" 2>&1 &
jalv_pid=$!
connect_tone
given=$(settled_value) || fail "the gain_reduction port did not settle with the threshold given (last $given)"
echo "threshold -5 dB given to jalv: port $given"
awk -v a="$given" -v b="$compressed" 'BEGIN { d = a - b; exit !(d < 0.003 && d > -0.003) }' ||
  fail "with the threshold given the port reads $given, after the drag it read $compressed"
echo "PASS: the needle follows gain_reduction ($rest, $compressed, $back), and the editor's edit reached the plug-in as -5 dB ($given)"
