# shellcheck shell=bash
# A private Slurm system for tests: one munge daemon, one controller and one
# node, all started directly from a scratch folder (key, sockets, state,
# logs and slurm.conf live there) and talking only over 127.0.0.1. Sourced
# by the test scripts; start_private_slurm sets SLURM_CONF for the client
# commands, stop_private_slurm ends exactly the daemons it started, by their
# process ids.
#
#   start_private_slurm SCRATCH CPUS   returns 0 when the node is idle,
#                                      77 with SLURM_SKIP_REASON set when
#                                      the daemons cannot run here.

SLURM_PIDS=()

_free_loopback_ports() {
    /usr/bin/python3 - "$1" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}

_start_daemon() { # LOG COMMAND...: background, the pid recorded for the stop
    local log="$1"; shift
    "$@" >"$log" 2>&1 &
    SLURM_PIDS+=("$!")
}

_pid_alive() { kill -0 "$1" 2>/dev/null; }

start_private_slurm() {
    local scratch="$1" cpus="$2"
    SLURM_SKIP_REASON=""
    local tool
    for tool in munged slurmctld slurmd sbatch squeue sinfo; do
        if ! command -v "$tool" >/dev/null; then
            SLURM_SKIP_REASON="$tool is not installed (sudo apt-get install slurm-wlm munge)"
            return 77
        fi
    done
    if [[ "$(id -u)" -ne 0 ]]; then
        SLURM_SKIP_REASON="the Slurm daemons need root to run jobs as the submitting user"
        return 77
    fi

    mkdir -p "$scratch"/{key,state,spool,log}
    chmod 700 "$scratch/key"
    # munged wants every folder above its socket reachable by everyone, which
    # a build folder below a private one is not: the socket gets a folder of
    # its own in /tmp, removed again by stop_private_slurm.
    SLURM_SOCKET_DIR="$(mktemp -d /tmp/railmeas-munge.XXXXXX)"
    chmod 755 "$SLURM_SOCKET_DIR"
    head -c 1024 /dev/urandom >"$scratch/key/munge.key"
    chmod 400 "$scratch/key/munge.key"
    _start_daemon "$scratch/log/munged.out" munged --foreground \
        --key-file="$scratch/key/munge.key" --socket="$SLURM_SOCKET_DIR/munge.socket" \
        --pid-file="$SLURM_SOCKET_DIR/munged.pid" --seed-file="$scratch/key/munged.seed" \
        --log-file="$scratch/log/munged.log"
    local i
    for i in $(seq 50); do [[ -S "$SLURM_SOCKET_DIR/munge.socket" ]] && break; sleep 0.1; done
    if [[ ! -S "$SLURM_SOCKET_DIR/munge.socket" ]]; then
        SLURM_SKIP_REASON="munged could not start: $(tail -n 3 "$scratch/log/munged.out" | tr '\n' ' ')"
        return 77
    fi

    local ports controllerPort nodePort
    ports="$(_free_loopback_ports 2)"
    read -r controllerPort nodePort <<<"$ports"
    local host
    host="$(hostname)"
    : >"$scratch/plugstack.conf"
    cat >"$scratch/slurm.conf" <<CONF
ClusterName=railmeastest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controllerPort
SlurmdPort=$nodePort
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$SLURM_SOCKET_DIR/munge.socket
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool/%n
SlurmctldPidFile=$scratch/state/slurmctld.pid
SlurmdPidFile=$scratch/spool/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
PlugStackConfig=$scratch/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
SchedulerParameters=sched_interval=2
NodeName=railnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=4000 State=UNKNOWN
PartitionName=test Nodes=railnode Default=YES MaxTime=60 State=UP
CONF
    export SLURM_CONF="$scratch/slurm.conf"

    _start_daemon "$scratch/log/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
    local controller="${SLURM_PIDS[-1]}"
    for i in $(seq 100); do
        _pid_alive "$controller" || break
        scontrol ping 2>/dev/null | grep -q UP && break
        sleep 0.2
    done
    if ! _pid_alive "$controller" || ! scontrol ping 2>/dev/null | grep -q UP; then
        SLURM_SKIP_REASON="slurmctld could not start: $(tail -n 3 "$scratch/log/slurmctld.out" | tr '\n' ' ')"
        return 77
    fi

    _start_daemon "$scratch/log/slurmd.out" slurmd -D -N railnode -f "$SLURM_CONF"
    local node="${SLURM_PIDS[-1]}"
    for i in $(seq 150); do
        _pid_alive "$node" || break
        [[ "$(sinfo -h -n railnode -o %t 2>/dev/null)" == idle ]] && return 0
        sleep 0.2
    done
    SLURM_SKIP_REASON="slurmd could not start or register: $(tail -n 3 "$scratch/log/slurmd.out" | tr '\n' ' ')"
    return 77
}

stop_private_slurm() {
    local pid i
    # Node first, then controller, then munge: each by the id it was started with.
    for ((i = ${#SLURM_PIDS[@]} - 1; i >= 0; i--)); do
        pid="${SLURM_PIDS[i]}"
        _pid_alive "$pid" && kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 50); do _pid_alive "$pid" || break; sleep 0.1; done
        _pid_alive "$pid" && kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null || true
    done
    SLURM_PIDS=()
    if [[ -n "${SLURM_SOCKET_DIR:-}" ]]; then
        rm -rf "$SLURM_SOCKET_DIR"
        SLURM_SOCKET_DIR=""
    fi
}

# Waits until none of the given jobs is queued or running (at most SECONDS).
wait_for_jobs() {
    local seconds="$1"; shift
    local ids
    ids="$(IFS=,; echo "$*")"
    local deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)); do
        [[ -z "$(squeue -h -j "$ids" 2>/dev/null)" ]] && return 0
        sleep 0.5
    done
    return 1
}
