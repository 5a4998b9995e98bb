#!/usr/bin/env bash
# Formats the project's C++ sources with .clang-format. With --check it changes nothing and fails, listing
# the files, when any is not formatted. The layout is clang-format 14's (Debian 12's); another version may
# place a few lines differently, so the check runs only with version 14.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2
  exit 2
fi
version=$(clang-format --version | grep -oE 'version [0-9]+' | grep -oE '[0-9]+')
mapfile -t files < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = "--check" ]; then
  if [ "$version" != 14 ]; then
    echo "format.sh: clang-format $version, not 14: the layout check is skipped"
    exit 0
  fi
  unformatted=()
  for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "format.sh: not formatted (run scripts/format.sh):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "format.sh: ${#files[@]} files formatted"
  exit 0
fi
clang-format -i "${files[@]}"
