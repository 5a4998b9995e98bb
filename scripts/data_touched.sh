#!/usr/bin/env bash
# The data one run() touches: valgrind's lackey traces every load and store of zelvarin_instance_bench's marked
# run (48 blocks to warm up, then 4 blocks of 256 frames of stereo between two marked stores), and the unique
# 64-byte lines the plug-in touched in those 4 blocks are counted: its instance, its statics and the stack,
# not the host's audio buffers. Peer LV2 plug-ins go through the same host where Debian's bundles are installed.
#
#   scripts/data_touched.sh BUILD_DIR [SUBJECT...]     (default: engine lv2 vst3 clap and the peers)
#   BLOCK=32 BLOCKS=4 scripts/data_touched.sh ...
# Prints one line per subject: KB touched over the blocks (and the lines of the host's buffers, apart).
set -euo pipefail
build=${1:?usage: data_touched.sh BUILD_DIR [SUBJECT...]}
shift
bench="$build/bin/zelvarin_instance_bench"
block=${BLOCK:-256}
blocks=${BLOCKS:-4}
if ! command -v valgrind >/dev/null; then
  echo "data_touched.sh: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
fi
[ -x "$bench" ] || { echo "data_touched.sh: $bench is not built (ZELVARIN_BENCH=ON)" >&2; exit 2; }
subjects=("$@")
[ ${#subjects[@]} -gt 0 ] || mapfile -t subjects < <("$bench" --list)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() { # the trace on stdin, the program's stdout (markers and host buffers) in $1
  python3 -c '
import sys, time
markers_file = sys.argv[1]
begin = end = None
host = []
def load():
    global begin, end, host
    try:
        for line in open(markers_file):
            f = line.split()
            if f and f[0] == "MARKERS":
                begin, end = int(f[1], 16), int(f[2], 16)
            elif f and f[0] == "HOST":
                host.append((int(f[1], 16), int(f[2], 16)))
    except OSError:
        pass
on = False
lines, hostLines = set(), set()
n = 0
for line in sys.stdin:
    if begin is None:
        n += 1
        if n % 20000 == 0:
            load()
        continue
    if len(line) < 3 or line[0] != " " or line[1] not in "LSM":
        continue
    addr, size = line[3:].split(",")
    a = int(addr, 16)
    if not on:
        if a == begin:
            on = True
        continue
    if a == end:
        break
    last = a + int(size) - 1
    target = hostLines if any(lo <= a < hi for lo, hi in host) else lines
    for l in range(a >> 6, (last >> 6) + 1):
        target.add(l)
print("%.1f KB (%d lines; host buffers %d lines)" % (len(lines) * 64 / 1024.0, len(lines), len(hostLines)))
' "$1"
}

failed=0
for s in "${subjects[@]}"; do
  out="$work/$s.txt"
  : >"$out"
  # The reader stops at the end marker, which may end the traced program early: only its answer counts.
  result=$(valgrind --tool=lackey --trace-mem=yes --log-fd=3 "$bench" --touch "$s" "$block" "$blocks" 3>&1 1>"$out" 2>/dev/null |
    count "$out" || true)
  if [ -z "$result" ]; then
    result="failed"
    failed=$((failed + 1))
  fi
  printf '%-22s %s\n' "$s" "$result"
done
[ "$failed" -eq 0 ] || { echo "data_touched.sh: $failed subject(s) could not be measured" >&2; exit 1; }
