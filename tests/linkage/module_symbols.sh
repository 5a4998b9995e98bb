#!/bin/sh
# module_symbols.sh none|some BINARY...
# Looks for the module format's code in each binary's symbols (nm -C, the dynamic table as well): the
# format's plug-in base (IPlugAAX) and the host SDK's names (AAX_). `none` fails when a binary holds any:
# the LV2 plug-in and the file tool run the Engine and nothing of the module. `some` fails when a binary
# holds none (the module itself), so the check is seen to work.
set -u
mode=$1
shift
status=0
for binary in "$@"; do
  if ! symbols=$( (nm -C "$binary" 2>/dev/null; nm -C -D "$binary" 2>/dev/null) | awk '{ $1 = ""; print }'); then
    echo "cannot list the symbols of $binary"
    status=1
    continue
  fi
  found=$(printf '%s\n' "$symbols" | grep -E 'IPlugAAX|AAX_' | sort -u | head -5)
  case $mode in
    none)
      if [ -n "$found" ]; then
        echo "$binary holds module-format symbols, for example:"
        printf '%s\n' "$found"
        status=1
      fi ;;
    some)
      if [ -z "$found" ]; then
        echo "$binary holds no module-format symbol, yet it is the module"
        status=1
      fi ;;
    *)
      echo "usage: $0 none|some BINARY..."
      exit 2 ;;
  esac
done
exit $status
