#!/usr/bin/env bash
# `zelvarin edit` on a real X server: the window opens at 1084 x 332 (scale 1), shows what the offscreen
# renderer draws, a mouse drag on the "Input" knob changes "Input", and the window manager's close saves the
# state. Skipped (77) without an X display or xdotool.
#   x11_edit_test.sh ZELVARIN X11_PROBE WORKDIR
set -euo pipefail
zelvarin=$1
probe=$2
work=$3

if [ -z "${DISPLAY:-}" ]; then echo "SKIP: DISPLAY is not set"; exit 77; fi
if ! command -v xdotool >/dev/null; then echo "SKIP: xdotool is not installed"; exit 77; fi
if ! xdotool getmouselocation >/dev/null 2>&1; then echo "SKIP: cannot reach the X display $DISPLAY"; exit 77; fi

rm -rf "$work"
mkdir -p "$work"
state=$work/state.zvp
title="zelvarin-x11-test-$$"

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

"$zelvarin" edit "$state" --title "$title" &
pid=$!

win=
for _ in $(seq 100); do
  win=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window appeared"

# Size at scale 1.
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1084x332" ] || fail "window is $geometry, not 1084x332"

# The window shows what the offscreen renderer draws for the same state.
"$zelvarin" render-ui "$work/offscreen.png"
same=
for _ in $(seq 30); do
  if "$probe" compare "$win" "$work/offscreen.png" >"$work/diff.txt"; then same=1; break; fi
  sleep 0.1
done
[ -n "$same" ] || fail "window differs from the offscreen rendering in $(cat "$work/diff.txt") pixels"

# Drag the "Input" knob (75,229 - 138,292) upwards by 40 pixels.
read -r wx wy < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
xdotool mousemove $((wx + 106)) $((wy + 270)) sleep 0.1 mousedown 1 sleep 0.1
for dy in 10 20 30 40; do xdotool mousemove $((wx + 106)) $((wy + 270 - dy)) sleep 0.05; done
xdotool mouseup 1 sleep 0.2

# The window manager's close: the state is saved and the program ends with status 0.
"$probe" close "$win"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "zelvarin edit exited with $status"
[ -f "$state" ] || fail "no state saved"
size=$(stat -c %s "$state")
[ "$size" -eq 196 ] || fail "state is $size bytes"
read -r width height < <(od -An -t d4 -N 8 "$state")
scale=$(od -An -t f4 -j 8 -N 4 "$state" | tr -d ' ')
input=$(od -An -t f8 -j 12 -N 8 "$state" | tr -d ' ')
[ "$width" = 1084 ] && [ "$height" = 332 ] || fail "saved size ${width}x${height}"
[ "$scale" = 1 ] || fail "saved scale $scale"
# 40 units up on a 63-unit knob with gearing 4: +40/252 of the 48 dB range = 7.619 dB.
awk -v v="$input" 'BEGIN { exit !(v > 7.5 && v < 7.7) }' || fail "saved Input is $input dB"
echo "PASS: window 1084x332, matches the offscreen rendering, Input dragged to $input dB and saved"
