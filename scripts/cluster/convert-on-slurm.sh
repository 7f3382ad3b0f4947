#!/bin/sh
# Converts every drawing under SRC into OUT on a Slurm cluster: one job array
# whose tasks each convert their part of one source list, keeping the
# folders of SRC under OUT. Run it again after a failure or a lost node: the
# targets that exist are kept and only the rest is converted.
#
#   convert-on-slurm.sh SRC OUT [--tasks N] [--throttle M] [-- velloran-cli options]
#
# SRC and OUT must be visible at the same paths on every node. The program
# is $VELLORAN_CLI, else velloran-cli beside this checkout's build, else
# velloran-cli on the PATH. Slurm's own SBATCH_* variables (SBATCH_PARTITION,
# SBATCH_TIMELIMIT, ...) choose the partition and the limits; each task
# converts as many files at once as it has CPUs (--cpus-per-task).
# Archives nobody has checked are converted confined (--confine): a drawing
# reads nothing outside its own folder and the font folders.
#
# Exit status: 0 every file converted or skipped; 1 a file failed or was not
# processed (the summary lists them); 2 wrong arguments or a refused job.
set -u

usage() {
  echo "用法：$0 SRC OUT [--tasks N] [--throttle M] [-- velloran-cli 选项...]" >&2
  exit 2
}
fail() {
  echo "convert-on-slurm: $*" >&2
  exit 2
}
positive() {
  case $1 in
    '' | *[!0-9]* | 0*) return 1 ;;
  esac
  return 0
}

[ $# -ge 2 ] || usage
src=$1
out=$2
shift 2
tasks=4
throttle=
while [ $# -gt 0 ]; do
  case $1 in
    --tasks) [ $# -ge 2 ] || usage; tasks=$2; shift 2 ;;
    --tasks=*) tasks=${1#--tasks=}; shift ;;
    --throttle) [ $# -ge 2 ] || usage; throttle=$2; shift 2 ;;
    --throttle=*) throttle=${1#--throttle=}; shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
positive "$tasks" || fail "--tasks 须为正整数：$tasks"
[ -z "$throttle" ] || positive "$throttle" || fail "--throttle 须为正整数：$throttle"
# What is left in "$@" goes to every velloran-cli unchanged.

here=$(cd "$(dirname "$0")" && pwd)
cli=${VELLORAN_CLI:-}
if [ -z "$cli" ]; then
  if [ -x "$here/../../build/velloran-cli" ]; then
    cli=$here/../../build/velloran-cli
  else
    cli=$(command -v velloran-cli) || fail "找不到 velloran-cli（可用 VELLORAN_CLI 指定）。"
  fi
fi
case $cli in
  /*) ;;
  *) cli=$(pwd)/$cli ;;
esac
[ -x "$cli" ] || fail "无法运行 $cli"
for tool in sbatch squeue; do
  command -v "$tool" >/dev/null 2>&1 || fail "找不到 Slurm 命令 $tool。"
done

[ -d "$src" ] || fail "源文件夹不存在：$src"
src=$(cd "$src" && pwd) || exit 2
mkdir -p "$out/.velloran" || fail "无法创建输出文件夹：$out"
out=$(cd "$out" && pwd) || exit 2
state=$out/.velloran

# Which files are sources follows the mode: PDF for --to dxf|dwg, drawings
# otherwise.
to=pdf
previous=
for arg in "$@"; do
  case $previous in --to) to=$arg ;; esac
  case $arg in --to=*) to=${arg#--to=} ;; esac
  previous=$arg
done

# The source list, one absolute path a line, sorted. Names with a line break
# cannot be written one a line and are left out. An output folder inside
# SRC is not searched.
nl='
'
list=$state/sources.txt
if [ "$to" = pdf ]; then
  find "$src" -path "$out" -prune -o -type f ! -path "*$nl*" \
    \( -name '*.[dD][wW][gG]' -o -name '*.[dD][xX][fF]' \) -print
else
  find "$src" -path "$out" -prune -o -type f ! -path "*$nl*" -name '*.[pP][dD][fF]' -print
fi | LC_ALL=C sort >"$list.new" || fail "无法写入源文件列表：$list"
mv "$list.new" "$list" || fail "无法写入源文件列表：$list"
count=$(wc -l <"$list" | tr -d ' ')
if [ "$count" -eq 0 ]; then
  echo "$src 下没有要转换的文件。"
  exit 0
fi

# One task's work, with its arguments passed as arguments (never as shell
# text): the program, the list, SRC, OUT, then the user's options.
task=$state/task.sh
cat >"$task" <<'EOF'
#!/bin/sh
cli=$1 list=$2 src=$3 out=$4
shift 4
exec "$cli" --jobs "${SLURM_CPUS_PER_TASK:-1}" --list "$list" --shard slurm --mirror "$src" -o "$out" \
  --skip-existing --confine --report "$out/.velloran/report-$SLURM_ARRAY_TASK_ID.jsonl" "$@"
EOF

array=0-$((tasks - 1))
[ -z "$throttle" ] || array=$array%$throttle
job=$(sbatch --parsable --job-name=velloran --array="$array" --output="$state/slurm-%A_%a.out" \
  "$task" "$cli" "$list" "$src" "$out" "$@") || fail "作业未被 Slurm 接受。"
job=${job%%;*}
echo "已提交作业 $job：$count 个文件，$tasks 个任务（数组 $array）。"
trap 'echo "不再等待；作业 $job 仍在运行（scancel $job 可取消）。" >&2; exit 130' INT TERM

# Wait until no task of the job is pending or running: squeue lists the
# job's tasks while it has any. Each second for the first minute, then every
# ten seconds. A failed query (a controller restarting) is asked again, up
# to sixty times in a row.
polls=0
refused=0
while :; do
  if queued=$(squeue -h -u "$(id -un)" -o '%F'); then
    refused=0
    printf '%s\n' "$queued" | grep -qx "$job" || break
  else
    refused=$((refused + 1))
    [ "$refused" -le 60 ] || fail "Slurm 不再回答；作业 $job 的状态不明（squeue -j $job 可查看）。"
  fi
  polls=$((polls + 1))
  if [ "$polls" -le 60 ]; then sleep 1; else sleep 10; fi
done

set -- "$state"/report-*.jsonl
[ -e "$1" ] || {
  echo "没有任何任务写下报告；见 $state/slurm-${job}_*.out" >&2
  exit 1
}
"$cli" summary --list "$list" "$@"
