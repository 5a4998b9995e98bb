#!/usr/bin/env bash
# Reproducible packages: builds the Debian packages twice from one commit (default HEAD), in two folders of
# different depth, one after the other, under umask 022 and 077, with another time zone, locale and user name
# in the second, and without the compiler cache (a cache hit would hide a difference); then compares every
# .deb byte for byte. SOURCE_DATE_EPOCH is the commit's time. Differences are explained by diffoscope where it
# is installed. Needs the build dependencies (scripts/package-test.sh installs them). Ends with
# 'N passed, N failed'.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work="${ZELVARIN_DEB_DIR:-$here/build-deb}/reproducible"
commit=$(git -C "$here" rev-parse "${1:-HEAD}") || exit 2
if ! dpkg-checkbuilddeps "$here/debian/control" >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq "$here" >/dev/null
  fi
  dpkg-checkbuilddeps "$here/debian/control" || {
    echo "SKIPPED: the build dependencies are missing (run scripts/package-test.sh as root, or apt-get build-dep .)"
    echo "0 passed, 0 failed, 1 skipped"; exit 0; }
fi
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
export DEB_BUILD_OPTIONS="noccache ${DEB_BUILD_OPTIONS:-}"
rm -rf "$work"
mkdir -p "$work/a" "$work/b/another/deeper/folder"
a="$work/a"
b="$work/b/another/deeper/folder"
echo "commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
start=$(date +%s)
(umask 022 && bash "$here/scripts/deb-build.sh" "$a" "$commit") >"$work/a.log" 2>&1 || { tail -n 30 "$work/a.log"; echo "0 passed, 1 failed"; exit 1; }
sleep 2
(umask 077 && TZ=Etc/GMT-14 LC_ALL=C.UTF-8 USER=builder2 LOGNAME=builder2 \
  bash "$here/scripts/deb-build.sh" "$b" "$commit") >"$work/b.log" 2>&1 || { tail -n 30 "$work/b.log"; echo "0 passed, 1 failed"; exit 1; }
echo "two builds: $(($(date +%s) - start)) s"

passed=0
failed=0
for deb in "$a"/*.deb; do
  name=$(basename "$deb")
  if [ ! -f "$b/$name" ]; then
    echo "FAIL: $name is missing from the second build"; failed=$((failed + 1))
  elif cmp -s "$deb" "$b/$name"; then
    echo "PASS: $name is byte-identical ($(sha256sum <"$deb" | cut -c1-16))"; passed=$((passed + 1))
  else
    echo "FAIL: $name differs"; failed=$((failed + 1))
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$work/${name%.deb}.diff" "$deb" "$b/$name" >/dev/null 2>&1
      head -n 40 "$work/${name%.deb}.diff" | sed 's/^/    /'
    fi
  fi
done
[ "$(ls "$b"/*.deb | wc -l)" -eq "$(ls "$a"/*.deb | wc -l)" ] || { echo "FAIL: the builds made different sets of packages"; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
