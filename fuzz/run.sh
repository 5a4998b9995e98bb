#!/usr/bin/env bash
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers) and runs each for a bounded
# time. Usage: fuzz/run.sh [SECONDS per target, default 30]. Exits non-zero when a target finds a fault.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-${FUZZ_SECONDS:-30}}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${FUZZ_JOBS:-2}"
targets=(fuzz_read_state_chunk fuzz_set_chunk fuzz_compare_chunk fuzz_preset_reader fuzz_param_text fuzz_value_text
         fuzz_automation_lane fuzz_vst3_state fuzz_clap_state fuzz_engine_state)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DZELVARIN_FUZZ=ON -DZELVARIN_TESTS=OFF -DZELVARIN_BENCH=OFF \
  -DZELVARIN_SANITIZE=address,undefined -DZELVARIN_WERROR=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Seeds: a valid chunk of the defaults, and one with an editor size, so the fuzzer starts at the format.
corpus_root="$build/fuzz-corpus"
mkdir -p "$corpus_root/seeds"
defaults="0 0 20 0 0 60 0 1.5 0 10 0 20 10 100 1 1 3 1 1 0 0 0 0"
perl -e 'print pack("l<l<f<", 0, 0, 0), pack("d<*", @ARGV)' $defaults >"$corpus_root/seeds/defaults"
perl -e 'print pack("l<l<f<", 1084, 332, 1.0), pack("d<*", @ARGV)' $defaults >"$corpus_root/seeds/sized"
# and texts as a user types them into a control.
printf '%s' '-12.5 dB' >"$corpus_root/seeds/text-number"
printf '%s' '1e-400' >"$corpus_root/seeds/text-tiny"
printf '%s' '2.5kHz' >"$corpus_root/seeds/text-unit"
printf '%s' '#4' >"$corpus_root/seeds/text-index"
printf '%s' '0.03 s' >"$corpus_root/seeds/text-item"
# and an automation lane file.
printf 'time,value\n0,-20\n1.5s,-10 dB\n72000smp,0\n' >"$corpus_root/seeds/lane-csv"

status=0
for t in "${targets[@]}"; do
  corpus="$corpus_root/$t"
  mkdir -p "$corpus"
  echo "== $t (${seconds}s)"
  if ! (cd "$build" && "$build/bin/$t" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
        "$corpus" "$corpus_root/seeds" 2>"$build/$t.log"); then
    echo "$t found a fault:"; tail -40 "$build/$t.log"; status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$build/$t.log" | tail -2
  fi
done
exit $status
