# A one-node Slurm on this machine, for the cluster test and the cluster
# benchmark (bash, sourced). munged, slurmctld and slurmd from Debian's
# packages run as background processes of the calling script, with their
# configuration, key, state and logs in one folder; nothing outside it is
# read or written, and no service manager is involved.
#
#   slurm_start DIR [CPUS]   starts them, exports SLURM_CONF, waits until
#                            the node is idle; returns 1 when it never is
#   slurm_stop               cancels what still runs, stops the daemons by
#                            their process ids
#   slurm_logs               the end of each log, on standard error

slurm_pids=()

slurm_start() {
  local dir=$1 cpus=${2:-$(nproc)}
  local tool
  for tool in munged slurmctld slurmd sinfo sbatch squeue scancel; do
    command -v "$tool" >/dev/null || {
      echo "missing $tool (scripts/install-deps.sh installs it)" >&2
      return 1
    }
  done
  slurm_dir=$dir
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" || return 1
  chmod 700 "$dir" "$dir/munge"
  head -c 1024 /dev/urandom >"$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  munged -F --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munged.log" \
    --seed-file="$dir/munge/munged.seed" 2>"$dir/munged.out" &
  slurm_pids+=($!)

  local host user port
  host=$(hostname -s)
  user=$(id -un)
  port=$((20000 + RANDOM % 20000))
  cat >"$dir/slurm.conf" <<EOF
ClusterName=velloran
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MinJobAge=10
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf

  local _
  for _ in $(seq 100); do
    [[ -S $dir/munge/munge.socket ]] && break
    sleep 0.1
  done
  slurmctld -D -i -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -f "$SLURM_CONF" >"$dir/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  for _ in $(seq 120); do
    [[ $(sinfo -h -o %t 2>/dev/null) == idle ]] && return 0
    sleep 0.5
  done
  echo "the node never became idle: $(sinfo 2>&1)" >&2
  return 1
}

slurm_stop() {
  ((${#slurm_pids[@]})) || return 0
  # Tasks still running (a failed check can leave some) end first: their
  # step daemons are not children of this script.
  if ((${#slurm_pids[@]} == 3)) && kill -0 "${slurm_pids[1]}" 2>/dev/null; then
    scancel -u "$(id -un)" >/dev/null 2>&1
    local _
    for _ in $(seq 50); do
      [[ -z $(squeue -h 2>/dev/null) ]] && break
      sleep 0.2
    done
  fi
  local i
  # The daemons in the reverse order of their start.
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    kill "${slurm_pids[i]}" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "${slurm_pids[i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "${slurm_pids[i]}" 2>/dev/null
    wait "${slurm_pids[i]}" 2>/dev/null
  done
  slurm_pids=()
}

slurm_logs() {
  local log
  for log in "$slurm_dir"/*.log "$slurm_dir"/*.out; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
}
