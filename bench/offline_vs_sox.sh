#!/usr/bin/env bash
# Offline throughput of `zelvarin process` against a sox chain of comparable stages (gain, highpass, overdrive,
# compand, bass, equalizer, treble, then TPDF dither as the file tool does), both reading and writing the same
# 10-minute 24-bit stereo 48 kHz WAV; then how `--jobs N` scales over a batch of files against one job.
#
#   bench/offline_vs_sox.sh [ZELVARIN] [ROUNDS]      ZELVARIN: the tool (default build/bin/zelvarin)
#   MINUTES=10 FILES_PER_JOB=2 FILE_SECONDS=60 JOBS="2 4 8 15" WORK=/tmp/zelvarin-offline bench/offline_vs_sox.sh
#
# The batch for N jobs holds FILES_PER_JOB x N files, so that every job has as much to do and the last file
# does not leave N - 1 cores idle (16 files on 15 jobs can go no more than 8 times as fast as one job).
#
# The cases take turns within every round (zelvarin at working settings, at default settings, sox), and each
# --jobs N run follows its one-job run, so a change in the machine's load hits the members of a pair alike;
# medians over the rounds. Wall time (what a batch waits for) and CPU time (user + system) of each. The outputs
# of every round are compared with the first round's: the same settings must give the same bytes.
# Needs sox (installed with apt-get when missing). Lower is better; the ratios say how many times faster
# zelvarin is (above 1: faster than sox) and what fraction of N times one job N jobs reach.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/bin/zelvarin}")
rounds=${2:-3}
minutes=${MINUTES:-10}
files_per_job=${FILES_PER_JOB:-2}
file_seconds=${FILE_SECONDS:-60}
cores=$(nproc)
jobs_list=${JOBS:-"2 4 8 $cores"}
work=${WORK:-/tmp/zelvarin-offline}
[[ -x $tool ]] || { echo "offline_vs_sox.sh: no zelvarin tool at $tool (build it first)" >&2; exit 1; }
if ! command -v sox >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sox >/dev/null
fi
mkdir -p "$work"
cd "$work"

if [[ ! -f long.wav ]]; then # amplitude-modulated pink noise under two low tones, peak -1 dBFS, 24-bit
  sox -n -r 48000 -c 2 -b 32 -e floating-point noise.wav synth $((minutes * 60)) pinknoise pinknoise tremolo 2.5 80 norm -4
  sox -n -r 48000 -c 2 -b 32 -e floating-point tones.wav synth $((minutes * 60)) sine 110 sine 165 tremolo 0.7 60 norm -9
  sox -m noise.wav tones.wav -b 24 long.wav norm -1
  rm -f noise.wav tones.wav
fi

working=(--set Input=6 --set Threshold=-15 --set Ratio=3:1 --set "Preamp Model=Tube" --set "Low Boost=3"
  --set "Mid Gain=3" --set "High Gain=3")
# The comparable sox stages at the working settings: +6 dB in, a 20 Hz high-pass, a saturator, a 3:1 compressor
# from -15 dB, +3 dB at the low shelf, the mid bell and the high shelf; 24-bit out with TPDF dither.
sox_chain=(gain 6 highpass 20 overdrive 10 compand 0.01,0.5 6:-15,-15,0,-10 -6 bass 3 equalizer 1500 1q 3
  treble 3 10000 dither)

# Runs a command, appends "wall cpu" (seconds) to the file named first.
timed() {
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S" -o time.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{printf "%s %.3f\n", $1, $2 + $3}' time.txt >>"$out"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >zv_working.txt; : >zv_default.txt; : >sox.txt
same=1
for ((r = 1; r <= rounds; ++r)); do
  timed zv_working.txt "$tool" process -q long.wav "working_$r.wav" "${working[@]}"
  timed zv_default.txt "$tool" process -q long.wav "default_$r.wav"
  timed sox.txt sox -R long.wav -b 24 "sox_$r.wav" "${sox_chain[@]}"
  if ((r > 1)); then
    cmp -s working_1.wav "working_$r.wav" && cmp -s default_1.wav "default_$r.wav" || same=0
    rm -f "working_$r.wav" "default_$r.wav" "sox_$r.wav"
  fi
done

echo "One file: $minutes min of 24-bit stereo at 48 kHz, medians of $rounds rounds (seconds; cores: $cores)"
printf '%-22s %8s %8s %10s\n' case wall cpu 'x realtime'
for c in zv_working zv_default sox; do
  w=$(cut -d' ' -f1 $c.txt | median)
  u=$(cut -d' ' -f2 $c.txt | median)
  printf '%-22s %8.2f %8.2f %10.1f\n' "$c" "$w" "$u" "$(echo "$minutes * 60 / $w" | bc -l)"
  declare "wall_$c=$w"
done
echo "same output in every round: $([[ $same == 1 ]] && echo yes || echo NO)"

# The batch: copies of the first FILE_SECONDS of the long file (each a distinct path, as a batch has).
max_jobs=0
for n in $jobs_list; do ((n <= cores && n > max_jobs)) && max_jobs=$n; done
mkdir -p batch/in batch/out
[[ -f batch/in/f0.wav ]] || sox long.wav batch/in/f0.wav trim 0 "$file_seconds"
for ((i = 1; i < files_per_job * max_jobs; ++i)); do [[ -f batch/in/f$i.wav ]] || cp batch/in/f0.wav "batch/in/f$i.wav"; done
echo
# sox has no batch mode of its own: its batch is N processes at a time (xargs -P), one file each. Its scaling
# on the same files says what the machine gives N jobs (on a virtual machine whose cores share the host's
# execution units, fewer than N times one).
export SOX_CHAIN="${sox_chain[*]}"
sox_batch() { # N FILE...
  local n=$1
  shift
  printf '%s\n' "$@" | xargs -P "$n" -I{} bash -c 'sox -R "$1" -b 24 "batch/out/sox_${1##*/}" $SOX_CHAIN' _ {}
}
export -f sox_batch
# The same files through N separate zelvarin processes of one file each (as xargs -P runs sox) say what the
# machine gives N copies of this work, with nothing shared but the machine: --jobs N near them adds no
# contention of its own.
echo "Batch: $files_per_job files of $file_seconds s per job, working settings; each --jobs N run paired with a one-job run,"
echo "then N zelvarin processes of one file each, and sox one at a time and N at a time (wall seconds; speedup over"
echo "one job, and over N)"
printf '%-6s %6s %9s %9s %14s %10s %9s %14s %9s %9s %14s\n' jobs files 'one job' 'N jobs' 'speedup (/N)' 'CPU N/one' \
  'N procs' 'speedup (/N)' 'sox one' 'sox N' 'speedup (/N)'
scaling=()
for n in $jobs_list; do
  ((n <= cores)) || continue
  batch=()
  for ((i = 0; i < files_per_job * n; ++i)); do batch+=("batch/in/f$i.wav"); done
  : >one.txt; : >many.txt; : >procs.txt; : >sox_one.txt; : >sox_many.txt
  for ((r = 1; r <= rounds; ++r)); do
    rm -f batch/out/*
    timed one.txt "$tool" process -q "${batch[@]}" -o batch/out --jobs 1 "${working[@]}"
    rm -f batch/out/*
    timed many.txt "$tool" process -q "${batch[@]}" -o batch/out --jobs "$n" "${working[@]}"
    rm -f batch/out/*
    printf '%s\n' "${batch[@]}" >batch/list.txt
    timed procs.txt xargs -a batch/list.txt -P "$n" -I{} "$tool" process -q {} -o batch/out "${working[@]}"
    rm -f batch/out/*
    timed sox_one.txt bash -c 'sox_batch 1 "$@"' _ "${batch[@]}"
    rm -f batch/out/*
    timed sox_many.txt bash -c 'sox_batch "$0" "$@"' "$n" "${batch[@]}"
  done
  for c in one many procs sox_one sox_many; do declare "w_$c=$(cut -d' ' -f1 $c.txt | median)"; done
  speedup=$(echo "$w_one / $w_many" | bc -l)
  procs_speedup=$(echo "$w_one / $w_procs" | bc -l)
  sox_speedup=$(echo "$w_sox_one / $w_sox_many" | bc -l)
  # CPU time of the N-job run over the one-job run's: 1 when the jobs contend on nothing, above 1 when the
  # cores slow one another down (shared caches, memory, a virtual machine's shared execution units).
  cpu=$(echo "$(cut -d' ' -f2 many.txt | median) / $(cut -d' ' -f2 one.txt | median)" | bc -l)
  printf '%-6s %6s %9.2f %9.2f %7.2fx (%.2f) %10.2f %9.2f %7.2fx (%.2f) %9.2f %9.2f %7.2fx (%.2f)\n' "$n" \
    "${#batch[@]}" "$w_one" "$w_many" "$speedup" "$(echo "$speedup / $n" | bc -l)" "$cpu" "$w_procs" \
    "$procs_speedup" "$(echo "$procs_speedup / $n" | bc -l)" "$w_sox_one" "$w_sox_many" "$sox_speedup" \
    "$(echo "$sox_speedup / $n" | bc -l)"
  scaling+=("$(printf '%d: %.2f (processes %.2f, sox %.2f)' "$n" "$(echo "$speedup / $n" | bc -l)" \
    "$(echo "$procs_speedup / $n" | bc -l)" "$(echo "$sox_speedup / $n" | bc -l)")")
done
rm -rf batch/out

printf 'ratios: sox time over zelvarin time %.2f (working), %.2f (default); --jobs N over N times one job: %s\n' \
  "$(echo "$wall_sox / $wall_zv_working" | bc -l)" "$(echo "$wall_sox / $wall_zv_default" | bc -l)" \
  "$(IFS=,; echo "${scaling[*]}")"
