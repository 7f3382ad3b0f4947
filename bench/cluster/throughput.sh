#!/usr/bin/env bash
# Files per second for generated drawings: one velloran-cli --jobs 2 on this
# machine, and scripts/cluster/convert-on-slurm.sh with 4 tasks of one job
# each on a one-node Slurm started here (as the cluster test starts it).
# Each run goes into a fresh output folder and is timed from the command's
# start to its end; the runs alternate, and the median counts.
#
#   bench/cluster/throughput.sh [COUNT [ROUNDS]]     (default 1000 drawings, 3 rounds)
#
# VELLORAN_CLI names the program (default build/velloran-cli).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
count=${1:-1000}
rounds=${2:-3}
cli=$(realpath "${VELLORAN_CLI:-build/velloran-cli}")
export VELLORAN_CLI=$cli
export LC_ALL=C.UTF-8
source tests/scripts/slurm_local.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velloran-cluster-bench.XXXXXX")
trap 'slurm_stop; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
slurm_start "$scratch/slurm" || { slurm_logs; exit 1; }
src=$scratch/图档
python3 tests/scripts/make_drawings.py "$src" "$count"

seconds_of() {  # seconds_of COMMAND...: wall seconds, the command's output dropped
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || echo "warning: $1 ended with $?" >&2
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

plain=()
array=()
for round in $(seq "$rounds"); do
  plain+=("$(seconds_of "$cli" --engine builtin --jobs 2 --mirror "$src" -o "$scratch/plain$round" "$src")")
  array+=("$(seconds_of scripts/cluster/convert-on-slurm.sh "$src" "$scratch/array$round" --tasks 4 -- --engine builtin)")
  echo "round $round: plain ${plain[-1]} s, array ${array[-1]} s" >&2
  for out in "$scratch/plain$round" "$scratch/array$round"; do
    n=$(find "$out" -name '*.pdf' | wc -l)
    ((n == count)) || echo "warning: $out holds $n PDFs, not $count" >&2
  done
done
p=$(printf '%s\n' "${plain[@]}" | median)
a=$(printf '%s\n' "${array[@]}" | median)
printf '%d drawings, median of %d rounds, load average %s\n' "$count" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
awk -v n="$count" -v p="$p" -v a="$a" 'BEGIN {
  printf "velloran-cli --jobs 2:        %6.2f s  %6.1f files/s\n", p, n / p
  printf "Slurm array, 4 tasks x 1 job: %6.2f s  %6.1f files/s\n", a, n / a
  printf "overhead of the array: %.1f %%\n", (a - p) / p * 100
}'
