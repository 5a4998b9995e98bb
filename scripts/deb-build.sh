#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree: `deb-build.sh OUT` copies the working tree's files
# (tracked and not ignored), `deb-build.sh OUT COMMIT` the files of that commit, to OUT/src, and runs
# dpkg-buildpackage there; the .deb files land in OUT. The build dependencies must be installed (package-test.sh
# installs them). JOBS (default: the cores, at most 6) sets the build's parallel jobs.
set -euo pipefail
out=$(realpath -m "$1")
commit="${2:-}"
root=$(cd "$(dirname "$0")/.." && pwd)
jobs="${JOBS:-$(nproc)}"
[ "$jobs" -le 6 ] || jobs=6

rm -rf "$out/src"
mkdir -p "$out/src"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
if [ -n "$commit" ]; then
  git -C "$root" archive --format=tar "$commit" | tar -xf - -C "$out/src"
else
  (cd "$root" && git ls-files -co --exclude-standard -z | tar --null -cf - -T -) | tar -xf - -C "$out/src"
fi
cd "$out/src"
DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc
