#!/usr/bin/env bash
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers) and runs each for a bounded
# time, as many side by side as there are cores (FUZZ_PARALLEL). Usage: fuzz/run.sh [SECONDS per target,
# default 30]. Exits non-zero when a target finds a fault; the closing line counts the targets that ran clean.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-${FUZZ_SECONDS:-30}}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${FUZZ_JOBS:-$(nproc)}"
parallel="${FUZZ_PARALLEL:-$(nproc)}"
targets=(fuzz_read_state_chunk fuzz_set_chunk fuzz_compare_chunk fuzz_preset_reader fuzz_param_text fuzz_value_text
         fuzz_automation_lane fuzz_audio_reader fuzz_vst3_state fuzz_clap_state fuzz_engine_state)

# Line tables (-g1) are all the debug information a report needs to name its frames' files and lines.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${launcher[@]}" -DZELVARIN_FUZZ=ON -DZELVARIN_TESTS=OFF -DZELVARIN_BENCH=OFF \
  -DZELVARIN_SANITIZE=address,undefined -DZELVARIN_WERROR=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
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
# and small WAV files of 16-, 24- and 32-bit stereo samples, a first byte for the reader's pieces ahead of each.
for bits in 16 24 32; do
  perl -e 'my ($b) = @ARGV; my $bytes = $b / 8; my $data = join("", map { substr(pack("l<", $_ * 7919 - 40000), 4 - $bytes) } 0 .. 21);
    print chr(5), "RIFF", pack("V", 36 + length $data), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 48000, 48000 * 2 * $bytes, 2 * $bytes, $b),
    "data", pack("V", length $data), $data' "$bits" >"$corpus_root/seeds/wav-$bits"
done

# One target: its own corpus folder, its log beside it.
fuzz_one() {
  local t=$1 corpus="$corpus_root/$1"
  mkdir -p "$corpus"
  (cd "$build" && "$build/bin/$t" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
    "$corpus" "$corpus_root/seeds" 2>"$build/$t.log")
}
report() {
  local t=$1 status=$2
  if [ "$status" -ne 0 ]; then
    echo "$t found a fault (exit status $status):"; tail -40 "$build/$t.log"
    failed=$((failed + 1))
  else
    echo "$t: $(grep -E "stat::number_of_executed_units|Done" "$build/$t.log" | tail -2 | tr '\n' ' ')"
    passed=$((passed + 1))
  fi
}

echo "== ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
declare -A running=()
passed=0
failed=0
for t in "${targets[@]}"; do
  if [ ${#running[@]} -ge "$parallel" ]; then
    status=0
    wait -n -p done_pid "${!running[@]}" || status=$?
    report "${running[$done_pid]}" "$status"
    unset "running[$done_pid]"
  fi
  fuzz_one "$t" &
  running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do
  status=0
  wait -n -p done_pid "${!running[@]}" || status=$?
  report "${running[$done_pid]}" "$status"
  unset "running[$done_pid]"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
