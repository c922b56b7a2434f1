#!/usr/bin/env bash
# Processor time of a benchmark on both sides: runs CMD in the lab's client
# namespace and prints its wall time, the processor time CMD and its
# children used, and the processor time of every process in the server
# namespaces whose names match PATTERN (their smbd, session processes and
# RPC helpers, which are forked later and inherit the accounting group).
# On a machine where the lab's servers share the client's cores, this tells
# how much of a listing's time is the servers' own work. Root only; cgroup
# v1 cpuacct or cgroup v2.
#   bench/lab/cpu-use.sh PATTERN CMD...
#   e.g. bench/lab/cpu-use.sh 'nvlab-many' build/bench/lab/lab_bench --servers 10.213.80.1 200
set -euo pipefail
PREFIX=${NORVANE_LAB_PREFIX:-nvlab}
PATTERN=${1:?usage: cpu-use.sh PATTERN CMD...}
shift
[ $# -gt 0 ] || { echo "usage: cpu-use.sh PATTERN CMD..." >&2; exit 2; }

if [ -d /sys/fs/cgroup/cpuacct ]; then
    ROOT=/sys/fs/cgroup/cpuacct
    usage_ns() { cat "$ROOT/$1/cpuacct.usage"; }
    enter() { echo "$2" >"$ROOT/$1/tasks"; }
else
    ROOT=/sys/fs/cgroup
    echo +cpu >"$ROOT/cgroup.subtree_control" 2>/dev/null || true
    usage_ns() { echo $(($(awk '/^usage_usec/{print $2}' "$ROOT/$1/cpu.stat") * 1000)); }
    enter() { echo "$2" >"$ROOT/$1/cgroup.procs"; }
fi
SERVERS=norvane-bench-servers
CLIENT=norvane-bench-client
mkdir -p "$ROOT/$SERVERS" "$ROOT/$CLIENT"

for ns in $(ip netns list | awk -v pattern="$PATTERN" '$1 ~ pattern {print $1}'); do
    for pid in $(ip netns pids "$ns"); do
        enter "$SERVERS" "$pid" 2>/dev/null || true # gone meanwhile
    done
done
servers_before=$(usage_ns "$SERVERS")
client_before=$(usage_ns "$CLIENT")
started=$(date +%s%N)
status=0
# Joins the group before entering the namespace: sysfs is the namespace's there.
bash -c 'echo $$ >"$1"; shift; exec ip netns exec "$@"' _ \
    "$ROOT/$CLIENT/$([ -d /sys/fs/cgroup/cpuacct ] && echo tasks || echo cgroup.procs)" \
    "$PREFIX-client" "$@" || status=$?
ended=$(date +%s%N)
echo "wall $(((ended - started) / 1000000)) ms," \
    "client $((($(usage_ns "$CLIENT") - client_before) / 1000000)) ms of processor time," \
    "servers $((($(usage_ns "$SERVERS") - servers_before) / 1000000)) ms" >&2
exit "$status"
