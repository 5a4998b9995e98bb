#!/bin/sh
# exports.sh BINARY: the VST3 binary shows its host the three entry points and nothing else.
found=$(nm -D --defined-only "$1" | awk '{ print $3 }' | sort | tr '\n' ' ')
[ "$found" = "GetPluginFactory ModuleEntry ModuleExit " ] || { echo "exported: $found"; exit 1; }
echo "exported: $found"
