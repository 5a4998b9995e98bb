#!/usr/bin/env bash
# The Debian packages as a user gets them: builds them (debian/, with the build dependencies it declares),
# runs lintian over them, then installs them with apt into a fresh Debian 12 root made by debootstrap and checks
# there what a user and the hosts see: the tool and its manual page, the LV2 plug-in through lilv, the VST3
# through Ardour 7's scanner, the CLAP entry point, the Python module on Debian's python3, a file processed by
# the installed tool, and that purging the packages leaves no file behind.
#
# Usage: package-test.sh [--clean-build]
#   --clean-build  builds the packages in a fresh Debian 12 root too, with only the build dependencies that
#                  debian/control declares and no compiler cache (slower); by default they build here.
# Needs root (apt, debootstrap, chroot); installs what it needs with apt-get. Where it cannot run it says why
# and counts a skip; it never passes without having checked. Work folder: build-deb/ (ZELVARIN_DEB_DIR): the
# packages, the cached Debian root and the packages the root downloaded (ZELVARIN_DEB_CACHE may name a folder
# kept between clones for those two). Ends with 'N passed, N failed'.
set -uo pipefail
clean_build=0
[ "${1:-}" = "--clean-build" ] && clean_build=1
here=$(cd "$(dirname "$0")/.." && pwd)
work="${ZELVARIN_DEB_DIR:-$here/build-deb}"
passed=0
failed=0
ok() { echo "PASS: $1"; passed=$((passed + 1)); }
bad() { echo "FAIL: $1"; failed=$((failed + 1)); }
skip_all() {
  echo "SKIPPED: $1"
  echo "0 passed, 0 failed, 1 skipped"
  exit 0
}
check() {  # check NAME COMMAND...: one check, its output shown only when it fails
  local name="$1" log
  shift
  if log=$("$@" 2>&1); then ok "$name"; else bad "$name"; printf '%s\n' "$log" | tail -n 20 | sed 's/^/    /'; fi
}

[ "$(id -u)" -eq 0 ] || skip_all "the package test needs root (apt-get, debootstrap, chroot)"
command -v apt-get >/dev/null || skip_all "no apt-get: not a Debian system"
. /etc/os-release
[ "${VERSION_CODENAME:-}" = bookworm ] || skip_all "the packages are built for Debian 12 (bookworm); this is ${PRETTY_NAME:-unknown}"

# The mirror this machine's apt uses, for the fresh root.
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm$/ { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || skip_all "no Debian mirror found in this machine's apt sources"

tools=(dpkg-dev debhelper dh-python lintian debootstrap fakeroot)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    skip_all "could not install ${missing[*]}"
fi
# The build dependencies, as debian/control declares them (for a build here).
[ "$clean_build" -eq 1 ] || dpkg-checkbuilddeps "$here/debian/control" >/dev/null 2>&1 || apt-get build-dep -y -qq "$here" >/dev/null 2>&1 || { apt-get update -qq && apt-get build-dep -y -qq "$here" >/dev/null; } ||
  { bad "the build dependencies of debian/control install"; echo "$passed passed, $failed failed"; exit 1; }

mkdir -p "$work"
# Fresh Debian 12 roots. debootstrap's result is kept as a tarball, so a later run starts from a copy of it.
# ZELVARIN_DEB_CACHE may name a folder kept between clones (CI), for the root and the downloads.
cache="${ZELVARIN_DEB_CACHE:-$work/cache}"
mkdir -p "$cache/archives/partial"
roots=()
unmount_root() {
  for m in var/cache/apt/archives dev/pts dev proc; do
    mountpoint -q "$1/$m" 2>/dev/null && umount -l "$1/$m"
  done
  return 0
}
remove_roots() {
  local r
  for r in "${roots[@]}"; do
    unmount_root "$r"
    # Never across a mount: a bind mount left behind must not take the host's files with it.
    [ -d "$r" ] && rm -rf --one-file-system "$r"
  done
  return 0
}
trap remove_roots EXIT
tarball="$cache/bookworm-minbase.tar"
new_root() {  # new_root DIR: a fresh root at DIR, mounted, with this machine's apt sources and apt's lists
  local r="$1"
  roots+=("$r")
  unmount_root "$r"
  [ -d "$r" ] && rm -rf --one-file-system "$r"
  mkdir -p "$r"
  if [ ! -s "$tarball" ]; then
    if ! debootstrap --variant=minbase bookworm "$r" "$mirror" >"$work/debootstrap.log" 2>&1; then
      tail -n 20 "$work/debootstrap.log"
      skip_all "debootstrap could not make a Debian 12 root here (see above)"
    fi
    tar -C "$r" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  else
    tar -C "$r" -xf "$tarball"
  fi
  # The same sources as this machine (the release, its updates and security), which the packages are built against.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    rm -f "$r/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/debian.sources "$r/etc/apt/sources.list.d/"
  fi
  cp /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
  mount -t proc proc "$r/proc"
  mount --bind /dev "$r/dev"
  mount --bind /dev/pts "$r/dev/pts"
  # Downloaded packages are kept between runs.
  mount --bind "$cache/archives" "$r/var/cache/apt/archives"
  mkdir -p "$r/tmp/home"
  chroot_in "$r" apt-get update -qq >>"$work/root-apt.log" 2>&1 || { bad "apt-get update in a fresh root"; tail "$work/root-apt.log"; }
}
chroot_in() {
  local r="$1"
  shift
  chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
: >"$work/root-apt.log"

start=$(date +%s)
if [ "$clean_build" -eq 1 ]; then
  new_root "$work/build-root"
  mkdir -p "$work/build-root/tmp/zv/src"
  (cd "$here" && git ls-files -co --exclude-standard -z | tar --null -cf - -T -) | tar -xf - -C "$work/build-root/tmp/zv/src"
  rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
  if chroot_in "$work/build-root" sh -c "apt-get build-dep -y -qq /tmp/zv/src && cd /tmp/zv/src &&
       DEB_BUILD_OPTIONS='parallel=$(nproc) noccache' dpkg-buildpackage -b -us -uc" >"$work/build.log" 2>&1; then
    cp "$work/build-root/tmp/zv/"*.deb "$work/build-root/tmp/zv/"*.changes "$work/build-root/tmp/zv/"*.buildinfo "$work/"
    ok "dpkg-buildpackage builds the packages in a fresh root with only the declared build dependencies ($(($(date +%s) - start)) s)"
  else
    bad "dpkg-buildpackage builds the packages in a fresh root"; tail -n 40 "$work/build.log"
    echo "$passed passed, $failed failed"; exit 1
  fi
  unmount_root "$work/build-root"
elif bash "$here/scripts/deb-build.sh" "$work" >"$work/build.log" 2>&1; then
  ok "dpkg-buildpackage builds the packages ($(($(date +%s) - start)) s)"
else
  bad "dpkg-buildpackage builds the packages"; tail -n 40 "$work/build.log"
  echo "$passed passed, $failed failed"; exit 1
fi
mapfile -t debs < <(ls "$work"/*.deb | grep -v -- '-dbgsym_')
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "packages: ${packages[*]}"

# lintian: no error, no warning (overrides, each with its reason, are in debian/*.lintian-overrides).
changes=$(ls "$work"/*.changes | head -n 1)
lintian --pedantic --display-info --show-overrides "$changes" >"$work/lintian.log" 2>&1
tags=$(grep -E '^[EW]: ' "$work/lintian.log" || true)
if [ -z "$tags" ] && ! grep -q '^internal error' "$work/lintian.log"; then
  ok "lintian: no error, no warning ($(grep -c '^[IPX]: ' "$work/lintian.log") notes, $(grep -c '^O: ' "$work/lintian.log") overridden)"
else
  bad "lintian: errors or warnings"; echo "$tags" | sed 's/^/    /'
fi

root="$work/root"
new_root "$root"
in_root() { chroot_in "$root" "$@"; }

# What the packages depend on, and the tools of the checks, installed first: what purging the packages must
# leave is the root as it was after this.
deps=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' |
  grep -v -x -F -f <(printf '%s\n' "${packages[@]}") | sort -u)
test_tools="man-db lilv-utils ardour"
# shellcheck disable=SC2086
if ! in_root apt-get install -y -qq --no-install-recommends $deps $test_tools >>"$work/root-apt.log" 2>&1; then
  bad "the packages' dependencies and the test tools install in the fresh root"; tail -n 20 "$work/root-apt.log"
fi
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./run -o -path ./var/cache \
    -o -path ./var/log -o -path ./var/lib/apt/lists -o -path ./root \) -prune -o -print | sort)
}
snapshot >"$work/before.txt"

mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
check "apt installs the packages into the fresh root" in_root sh -c 'apt-get install -y -qq --no-install-recommends /tmp/debs/*.deb'

version=$(dpkg-deb -f "${debs[0]}" Version)
check "zelvarin --version is the package's version" in_root sh -c "test \"\$(zelvarin --version)\" = 'zelvarin $version'"
check "man zelvarin shows the manual page" in_root sh -c 'man -P cat zelvarin 2>/dev/null | grep -q "^NAME" && man -w zelvarin | grep -q ^/usr/share/man/man1/zelvarin.1'
check "bash, zsh and fish completions are where the shells look" in_root sh -c \
  'test -s /usr/share/bash-completion/completions/zelvarin && test -s /usr/share/zsh/vendor-completions/_zelvarin && test -s /usr/share/fish/vendor_completions.d/zelvarin.fish'
check "lv2ls lists the plug-ins" in_root sh -c 'lv2ls | grep -qx urn:brevanox:zelvarin:stereo && lv2ls | grep -qx urn:brevanox:zelvarin:mono'
check "lv2info finds the stereo plug-in in /usr/lib/lv2" in_root sh -c \
  'lv2info urn:brevanox:zelvarin:stereo | grep -q "file:///usr/lib/lv2/Zelvarin.lv2/"'
check "every binary of the packages finds its libraries" in_root sh -c \
  'for f in /usr/bin/zelvarin /usr/lib/lv2/Zelvarin.lv2/*.so /usr/lib/vst3/Zelvarin.vst3/Contents/*/*.so /usr/lib/clap/Zelvarin.clap /usr/lib/python3/dist-packages/zelvarin/*.so; do
     test -f "$f" || { echo "missing $f"; exit 1; }
     ! ldd "$f" | grep "not found" || exit 1
   done'
check "the CLAP and VST3 entry points load where hosts look" in_root python3 -c '
import ctypes, platform
ctypes.CDLL("/usr/lib/clap/Zelvarin.clap").clap_entry
ctypes.CDLL("/usr/lib/vst3/Zelvarin.vst3/Contents/%s-linux/Zelvarin.so" % platform.machine()).GetPluginFactory'
check "Ardour 7's scanner finds the VST3 in /usr/lib/vst3" in_root sh -c '
  mkdir -p /tmp/home && LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f /usr/lib/vst3/Zelvarin.vst3 &&
  grep -h "<VST3Info" /tmp/home/.cache/ardour7/vst/*.v3i | grep "name=\"Zelvarin\"" | grep -q "version=\"'"$version"'\""'
check "python3 imports zelvarin and processes a block" in_root python3 -c '
import numpy as np, zelvarin
strip = zelvarin.Strip(48000, channels=2, threshold=-12, ratio="4:1")
x = (0.5 * np.sin(2 * np.pi * 1000 * np.arange(4096) / 48000)).astype(np.float32)
y = strip.process(np.stack([x, x]))
assert y.shape == (2, 4096) and np.all(np.isfinite(y)) and np.abs(y).max() > 0.01, y
print("peak", float(np.abs(y).max()))'
check "the installed tool processes a file" in_root python3 -c '
import subprocess, wave, numpy as np
x = (0.5 * np.sin(2 * np.pi * 440 * np.arange(48000) / 48000) * 32767).astype("<i2")
with wave.open("/tmp/in.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000); w.writeframes(np.repeat(x, 2).tobytes())
subprocess.run(["zelvarin", "process", "/tmp/in.wav", "/tmp/out.wav", "--set", "Ratio=4:1", "--set", "Preamp Model=Tube"], check=True)
with wave.open("/tmp/out.wav") as r:
    assert (r.getnchannels(), r.getframerate(), r.getnframes()) == (2, 48000, 48000), r.getparams()
    y = np.frombuffer(r.readframes(48000), "<i2")
assert np.abs(y).max() > 1000 and not np.array_equal(y, np.repeat(x, 2))'

check "apt purges the packages" in_root apt-get purge -y -qq "${packages[@]}"
snapshot >"$work/after.txt"
left=$(comm -13 "$work/before.txt" "$work/after.txt")
if [ -z "$left" ]; then ok "purging leaves no file behind"; else bad "purging leaves files behind:"; echo "$left" | head -n 30 | sed 's/^/    /'; fi

echo "package test: $(($(date +%s) - start)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
