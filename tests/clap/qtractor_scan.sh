#!/bin/sh
# qtractor_scan.sh CLAP_FILE: Qtractor's own plug-in scanner (Debian's qtractor) loads Zelvarin.clap and lists
# the mono and the stereo plug-in with their audio ports (1:1, 2:2), parameters (23 in: the 22 and the bypass;
# 1 out: the meter) and editor. Exits 77 (skipped) when Qtractor is not installed.
set -u
clap=$1
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -n 1)
if [ -z "$scanner" ]; then
  echo "qtractor_plugin_scan not found (apt-get install qtractor): skipped"
  exit 77
fi
out=$(echo "CLAP:$clap" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>&1)
echo "$out"
status=0
for line in "CLAP|Zelvarin (mono)|1:1|0:0|23:1|EXT,RT|$clap|0|" "CLAP|Zelvarin|2:2|0:0|23:1|EXT,RT|$clap|1|"; do
  if ! printf '%s\n' "$out" | grep -qF "$line"; then
    echo "missing: $line"
    status=1
  fi
done
exit $status
