#!/usr/bin/env bash
# scripts/cluster/convert-on-slurm.sh on a real one-node Slurm started here:
# munged, slurmctld and slurmd from Debian's packages as background
# processes of this script, with their configuration, key, state and logs in
# a scratch folder, all stopped by their process ids at the end.
#
#   cluster_test.sh VELLORAN_CLI CONVERT_ON_SLURM
#
# It converts 200 generated drawings in nested folders with repeated file
# names as an array of 4 tasks, 2 at a time; cancels one task of a second
# run in the middle and runs the script again; then adds a broken drawing.
set -uo pipefail

cli=$(realpath "$1")
convert=$(realpath "$2")
export VELLORAN_CLI=$cli
export LC_ALL=C.UTF-8

for tool in python3; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
source "$(dirname "$0")/slurm_local.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velloran-cluster.XXXXXX")
failures=0
runner=
watchdog=

finish() {
  [[ -n $watchdog ]] && kill "$watchdog" 2>/dev/null
  [[ -n $runner ]] && kill "$runner" 2>/dev/null
  slurm_stop
  if ((failures)) || [[ ${KEEP_SCRATCH:-} ]]; then
    echo "scratch kept: $scratch" >&2
    slurm_logs
  else
    rm -rf "$scratch"
  fi
}
trap finish EXIT
trap 'echo "stopped: interrupted, or out of time (170 s)" >&2; failures=$((failures + 1)); exit 1' INT TERM
# The test ends itself, cleanly, before ctest's limit of 180 s would kill it
# without stopping the daemons. The watchdog holds none of the test's output
# open (ctest waits for its pipes) and takes its sleep with it when stopped.
(
  trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
  sleep 170 &
  sleeper=$!
  wait "$sleeper" && kill -TERM $$
) </dev/null >/dev/null 2>&1 &
watchdog=$!

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok (${SECONDS} s): $what"
  else
    echo "FAILED (${SECONDS} s): $what" >&2
    failures=$((failures + 1))
  fi
}

# The script in the background, waited for, so that the watchdog can
# interrupt the wait.
convert_to() {  # convert_to OUTPUT_FILE ARGS...; status of the script
  local output=$1
  shift
  "$convert" "$@" >"$output" 2>&1 &
  runner=$!
  wait "$runner"
  local status=$?
  runner=
  return "$status"
}

# ---- a one-node cluster ----

if ! slurm_start "$scratch/slurm"; then
  failures=1
  exit 1
fi
echo "ok (${SECONDS} s): one-node Slurm idle"

# ---- 200 drawings, nested, with repeated names ----

src=$scratch/图档
python3 "$(dirname "$0")/make_drawings.py" "$src" 200
total=$(find "$src" -name '*.dxf' | wc -l)
check "200 drawings generated" test "$total" -eq 200

# Every drawing has its PDF at the same place under OUT, and every PDF
# under OUT is whole.
all_mirrored() {
  local out=$1 d rel missing=0
  while IFS= read -r d; do
    rel=${d#"$src"/}
    [[ -f $out/${rel%.dxf}.pdf ]] || missing=$((missing + 1))
  done < <(find "$src" -name '*.dxf')
  ((missing == 0)) || echo "  $missing PDFs missing" >&2
  ((missing == 0))
}
pdfs_whole() {  # each PDF starts as a PDF and ends with its end-of-file mark
  python3 - "$1" <<'EOF'
import pathlib, sys
broken = []
for p in pathlib.Path(sys.argv[1]).rglob("*.pdf"):
    with open(p, "rb") as f:
        head = f.read(5)
        f.seek(max(0, p.stat().st_size - 64))
        tail = f.read()
    if head != b"%PDF-" or not tail.rstrip().endswith(b"%%EOF"):
        broken.append(str(p))
for p in broken:
    print("  not a whole PDF:", p, file=sys.stderr)
sys.exit(1 if broken else 0)
EOF
}
ok_lines() {  # conversions recorded in the reports of OUT
  cat "$1"/.velloran/report-*.jsonl 2>/dev/null | grep -c '"status":"ok"'
}
pdf_count() { find "$1" -name '*.pdf' | wc -l; }
# Files in OUT that are neither a PDF nor the run's own records: what a
# killed writer could leave behind.
strays() { find "$1" -path "$1/.velloran" -prune -o -type f ! -name '*.pdf' -print; }

# ---- a whole run ----

out=$scratch/out1
convert_to "$scratch/run1.txt" "$src" "$out" --tasks 4 --throttle 2
status=$?
cat "$scratch/run1.txt"
check "a whole run exits with 0" test "$status" -eq 0
check "every PDF mirrored" all_mirrored "$out"
check "the PDFs are whole" pdfs_whole "$out"
check "200 PDFs, no more" test "$(pdf_count "$out")" -eq 200
check "one report per task" test "$(ls "$out"/.velloran/report-*.jsonl | wc -l)" -eq 4
check "the summary's totals" grep -q "文件：200 个；转换 200，跳过 0，失败 0，未处理 0" "$scratch/run1.txt"
check "the array ran as 0-3%2" grep -q "数组 0-3%2" "$scratch/run1.txt"

# ---- a task cancelled in the middle, then the run again ----

out=$scratch/out2
"$convert" "$src" "$out" --tasks 4 --throttle 2 >"$scratch/run2.txt" 2>&1 &
runner=$!
job=
for _ in $(seq 300); do
  job=$(sed -n 's/^已提交作业 \([0-9]*\)：.*/\1/p' "$scratch/run2.txt")
  [[ -n $job ]] && break
  sleep 0.1
done
# Task 1 is cancelled once it has converted a few of its 50 files.
cancelled=
for _ in $(seq 1200); do
  if [[ -f $out/.velloran/report-1.jsonl ]] && (($(wc -l <"$out/.velloran/report-1.jsonl") >= 3)); then
    scancel "${job}_1" && cancelled=1
    break
  fi
  sleep 0.05
done
wait "$runner"
status=$?
runner=
cat "$scratch/run2.txt"
check "task 1 of job $job cancelled in the middle" test -n "$cancelled"
done_before=$(pdf_count "$out")
check "the cancelled task left files undone ($done_before of 200 done)" test "$done_before" -lt 200
check "a run with a cancelled task exits with 1" test "$status" -eq 1
check "the summary tells the unprocessed files" grep -q "未处理 $((200 - done_before))$" "$scratch/run2.txt"
check "no partial PDF" pdfs_whole "$out"
# scancel's SIGTERM lets the task finish the file in hand and stop.
check "no temporary file left by the cancelled task" test -z "$(strays "$out")"
check "the cancelled task stopped by the signal" grep -rqs "已停止" "$out"/.velloran/slurm-*_1.out
check "every recorded conversion has its PDF" test "$(ok_lines "$out")" -eq "$done_before"

convert_to "$scratch/run3.txt" "$src" "$out" --tasks 4 --throttle 2
status=$?
cat "$scratch/run3.txt"
check "the second run exits with 0" test "$status" -eq 0
check "every PDF mirrored after the second run" all_mirrored "$out"
check "the PDFs are whole after the second run" pdfs_whole "$out"
check "the second run converted only what was missing" test "$(ok_lines "$out")" -eq 200
check "the summary counts every file once" grep -q "文件：200 个；转换 200，跳过 0，失败 0，未处理 0" "$scratch/run3.txt"
check "nothing but PDFs left in the output" test -z "$(strays "$out")"

# ---- a drawing that cannot be converted ----

printf 'not a drawing\n' >"$src/项目03/5号楼/坏图.dxf"
convert_to "$scratch/run4.txt" "$src" "$out" --tasks 4 --throttle 2
status=$?
cat "$scratch/run4.txt"
check "a run with a failed file exits with 1" test "$status" -eq 1
check "the failure counted once" grep -q "文件：201 个；转换 200，跳过 0，失败 1，未处理 0" "$scratch/run4.txt"
check "the failure listed under its message" grep -q "项目03/5号楼/坏图.dxf" "$scratch/run4.txt"
check "nothing converted twice" test "$(ok_lines "$out")" -eq 200

((failures == 0)) && echo "cluster: all checks passed"
((failures == 0))
