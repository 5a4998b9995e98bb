#!/bin/sh
# graphics_libraries.sh none|some BINARY...
# Lists the shared libraries each binary loads (with everything they load in turn) and checks for the
# graphics stack (X11 and its xcb, cairo, pixman, FreeType, libpng): `none` fails when a binary would load
# any of it, `some` when a binary that has the editor loads none (so the check itself is seen to work).
set -u
mode=$1
shift
status=0
for binary in "$@"; do
  if ! libraries=$(ldd "$binary" 2>&1); then
    echo "cannot list the libraries of $binary: $libraries"
    status=1
    continue
  fi
  graphics=$(printf '%s\n' "$libraries" | awk '{print $1}' | grep -E '^lib(X11|xcb|cairo|pixman-1|freetype|png16?)[.-]' | tr '\n' ' ')
  case $mode in
    none)
      if [ -n "$graphics" ]; then
        echo "$binary loads graphics libraries: $graphics"
        status=1
      fi ;;
    some)
      if [ -z "$graphics" ]; then
        echo "$binary loads no graphics library, yet it has the editor"
        status=1
      fi ;;
    *)
      echo "usage: $0 none|some BINARY..."
      exit 2 ;;
  esac
done
exit $status
