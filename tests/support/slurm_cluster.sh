#!/usr/bin/env bash
# A private one-node Slurm cluster for tests, everything under one folder:
# munged on its own socket with its own key, slurmctld and slurmd with a
# generated slurm.conf (no systemd, no cgroups: proctrack/linuxproc,
# task/none), on ports checked to be free. The daemons run as the user who
# starts the cluster (root or not), and so do the jobs.
#
#   slurm_cluster.sh start DIR [OWNER_PID]
#       Starts the cluster in the folder DIR (made when missing) and waits
#       until its node is idle; prints SLURM_CONF=DIR/slurm.conf, what every
#       client needs. With OWNER_PID, a guard stops the cluster once that
#       process has ended, so that a test that crashes leaves nothing behind.
#       Exits 1 with the daemons' logs on standard error when it cannot start.
#       SLURM_CLUSTER_EXTRA, when set, is added to slurm.conf as it is: lines
#       such as MaxArraySize=4 for a test of the cluster's limits.
#   slurm_cluster.sh stop DIR
#       Cancels every job, waits for them, stops the daemons by their process
#       ids, then kills whatever is left that belongs to the cluster (job steps
#       outlive a killed slurmd). Leaves the folder and its logs.
set -uo pipefail

readonly NODE=hudnode
readonly PARTITION=hudtest

usage() {
    echo "usage: slurm_cluster.sh start DIR [OWNER_PID] | stop DIR" >&2
    exit 2
}

# Client commands retry for ever while the controller is away: each gets a
# time limit.
client() { timeout 10 "$@"; }

# True while the process runs; one that ended and waits to be reaped is gone.
alive() {
    local stat
    [ -n "${1:-}" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

pid_of() { cat "$DIR/pids/$1" 2>/dev/null; }

# Stops one process: TERM, up to 5 s for it to end, then KILL.
stop_pid() {
    local pid=$1 i
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    for ((i = 0; i < 20; i++)); do
        alive "$pid" || return 0
        sleep 0.1
    done
}

# Processes of this cluster: every one started with this slurm.conf in its
# environment (the daemons, slurmstepd, the jobs and what they started).
cluster_processes() {
    local f pid
    for f in /proc/[0-9]*/environ; do
        pid=${f#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] && continue
        if { tr '\0' '\n' <"$f"; } 2>/dev/null | grep -qxF "SLURM_CONF=$DIR/slurm.conf"; then
            echo "$pid"
        fi
    done
}

# True when no socket of this machine uses the TCP port.
port_free() {
    local hex
    hex=$(printf '%04X' "$1")
    ! awk -v p=":$hex" 'NR > 1 && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# Two free ports below the usual range of outgoing connections' ports.
pick_ports() {
    local a b
    for ((;;)); do
        a=$((20000 + RANDOM % 12000))
        b=$((a + 1))
        if port_free "$a" && port_free "$b"; then
            CTL_PORT=$a
            NODE_PORT=$b
            return
        fi
    done
}

write_config() {
    local hw user
    user=$(id -un)
    # The node as slurmd sees it (CPUs, sockets, cores, threads, memory), so
    # that it is not drained for claiming more than it has.
    hw=$(slurmd -C 2>/dev/null | head -n 1 | sed -e 's/^NodeName=[^ ]* //' -e 's/ *UpTime=.*//')
    [ -n "$hw" ] || hw="CPUs=$(nproc)"
    cat >"$DIR/slurm.conf" <<EOF
# A one-node test cluster, written by slurm_cluster.sh.
ClusterName=hudtest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$CTL_PORT
SlurmdPort=$NODE_PORT
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$DIR/munge/munge.socket
StateSaveLocation=$DIR/state
SlurmdSpoolDir=$DIR/spool
SlurmctldPidFile=$DIR/run/slurmctld.pid
SlurmdPidFile=$DIR/run/slurmd.pid
SlurmctldLogFile=$DIR/log/slurmctld.log
SlurmdLogFile=$DIR/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=5
MailProg=/bin/true
NodeName=$NODE NodeAddr=127.0.0.1 $hw State=UNKNOWN
PartitionName=$PARTITION Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
EOF
    if [ -n "${SLURM_CLUSTER_EXTRA:-}" ]; then
        printf '%s\n' "$SLURM_CLUSTER_EXTRA" >>"$DIR/slurm.conf"
    fi
}

start_munged() {
    mkdir -p "$DIR/munge"
    chmod 0755 "$DIR/munge"
    head -c 1024 /dev/urandom >"$DIR/munge/munge.key"
    chmod 0400 "$DIR/munge/munge.key"
    munged --foreground --force --socket="$DIR/munge/munge.socket" --key-file="$DIR/munge/munge.key" \
        --pid-file="$DIR/run/munged.pid" --log-file="$DIR/log/munged.log" --seed-file="$DIR/munge/seed" \
        >>"$DIR/log/munged.out" 2>&1 &
    echo $! >"$DIR/pids/munged"
    local i
    for ((i = 0; i < 100; i++)); do
        [ -S "$DIR/munge/munge.socket" ] && return 0
        alive "$(pid_of munged)" || break
        sleep 0.1
    done
    return 1
}

# Starts slurmctld and slurmd and waits for the node to be idle; 1 when a
# daemon ended (a port taken meanwhile) or the node did not come up.
start_slurm() {
    export SLURM_CONF="$DIR/slurm.conf"
    slurmctld -D >>"$DIR/log/slurmctld.out" 2>&1 &
    echo $! >"$DIR/pids/slurmctld"
    slurmd -D -N "$NODE" >>"$DIR/log/slurmd.out" 2>&1 &
    echo $! >"$DIR/pids/slurmd"
    local i state
    for ((i = 0; i < 300; i++)); do
        alive "$(pid_of slurmctld)" && alive "$(pid_of slurmd)" || return 1
        state=$(client sinfo -h -n "$NODE" -o %T 2>/dev/null)
        [ "$state" = idle ] && return 0
        sleep 0.1
    done
    return 1
}

stop_slurm_daemons() {
    stop_pid "$(pid_of slurmd)"
    stop_pid "$(pid_of slurmctld)"
}

show_logs() {
    local f
    for f in "$DIR"/log/*; do
        [ -s "$f" ] || continue
        echo "--- $f" >&2
        tail -n 20 "$f" >&2
    done
}

start_guard() {
    local owner=$1 script
    script=$(readlink -f "$0")
    # Its own session, so that a signal to the test's process group leaves
    # it to clean up; without SLURM_CONF, so that it is not a leftover.
    env -u SLURM_CONF setsid bash -c '
        while kill -0 "$1" 2>/dev/null && [ -e "$3/slurm.conf" ]; do sleep 0.5; done
        [ -e "$3/slurm.conf" ] && exec bash "$2" stop "$3" --from-guard
    ' guard "$owner" "$script" "$DIR" </dev/null >/dev/null 2>&1 &
    echo $! >"$DIR/pids/guard"
}

cmd_start() {
    mkdir -p "$DIR"/{pids,run,log,state,spool}
    if ! start_munged; then
        echo "slurm_cluster.sh: munged did not start in $DIR" >&2
        show_logs
        stop_pid "$(pid_of munged)"
        return 1
    fi
    local attempt
    for ((attempt = 1; attempt <= 5; attempt++)); do
        pick_ports
        write_config
        if start_slurm; then
            [ -n "${OWNER:-}" ] && start_guard "$OWNER"
            echo "SLURM_CONF=$DIR/slurm.conf"
            return 0
        fi
        # A port taken between the check and the start: again on others.
        stop_slurm_daemons
        rm -rf "$DIR/state" "$DIR/spool"
        mkdir -p "$DIR/state" "$DIR/spool"
    done
    echo "slurm_cluster.sh: the cluster in $DIR did not come up" >&2
    show_logs
    cmd_stop
    return 1
}

cmd_stop() {
    export SLURM_CONF="$DIR/slurm.conf"
    [ "${FROM_GUARD:-}" ] || stop_pid "$(pid_of guard)"
    local i jobs
    if alive "$(pid_of slurmctld)"; then
        jobs=$(client squeue -h -o %F 2>/dev/null | sort -u)
        # shellcheck disable=SC2086
        [ -n "$jobs" ] && client scancel $jobs 2>/dev/null
        for ((i = 0; i < 100; i++)); do
            [ -z "$(client squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    stop_slurm_daemons
    stop_pid "$(pid_of munged)"
    # What outlived them: slurmstepd and the processes of jobs.
    local pid
    for pid in $(cluster_processes); do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -f "$DIR/slurm.conf.stopped"
    [ -e "$DIR/slurm.conf" ] && mv "$DIR/slurm.conf" "$DIR/slurm.conf.stopped"
    return 0
}

[ $# -ge 2 ] || usage
DIR=$(mkdir -p "$2" && cd "$2" && pwd) || exit 1
case "$1" in
    start)
        OWNER=${3:-}
        cmd_start
        ;;
    stop)
        [ "${3:-}" = --from-guard ] && FROM_GUARD=1
        cmd_stop
        ;;
    *) usage ;;
esac
