#!/usr/bin/env bash
# A private OpenSSH server on loopback (127.0.0.1 and ::1) for the tests.
#
#   test-sshd.sh start DIR   make DIR, host keys and config in it, start sshd,
#                            print the port (and nothing else) on stdout
#   test-sshd.sh stop DIR    stop that sshd and every session it started
#
# Many instances can run side by side, each in its own DIR. Must run as root.
set -euo pipefail

# shellcheck source=scripts/processes.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)/processes.sh"

readonly SSHD=/usr/sbin/sshd
readonly READY_TIMEOUT_S=10
readonly START_ATTEMPTS=8

die() {
    echo "test-sshd.sh: $*" >&2
    exit 1
}

usage() {
    echo "usage: test-sshd.sh start|stop DIR" >&2
    exit 2
}

# Prints the pid from DIR/sshd.pid when that process is still the sshd of DIR.
running_pid() {
    local dir=$1 pid cmdline
    [[ -f $dir/sshd.pid ]] || return 1
    pid=$(<"$dir/sshd.pid")
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    alive "$pid" || return 1
    # sshd rewrites its command line into its process title; either form holds "-f CONFIG".
    cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || return 1
    [[ $cmdline == *"-f $dir/sshd_config "* ]] || return 1
    echo "$pid"
}

port_in_use() {
    local port=$1 host
    if command -v ss >/dev/null; then
        [[ -n $(ss -Hltn "sport = :$port") ]]
        return
    fi
    for host in 127.0.0.1 ::1; do
        if timeout 1 bash -c "exec 3<>/dev/tcp/$host/$port" 2>/dev/null; then
            return 0
        fi
    done
    return 1
}

# A random port below the kernel's ephemeral range, free on both loopback addresses.
pick_port() {
    local port i
    for ((i = 0; i < 200; i++)); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
        if ! port_in_use "$port"; then
            echo "$port"
            return 0
        fi
    done
    die "no free port found"
}

make_host_keys() {
    local dir=$1 type
    for type in ed25519 ecdsa; do
        if [[ ! -f $dir/ssh_host_${type}_key ]]; then
            ssh-keygen -q -t "$type" -N '' -C "pelvar-test-host" \
                -f "$dir/ssh_host_${type}_key" </dev/null >/dev/null
        fi
    done
}

write_config() {
    local dir=$1 port=$2
    cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
ListenAddress ::1
HostKey "$dir/ssh_host_ed25519_key"
HostKey "$dir/ssh_host_ecdsa_key"
PidFile "$dir/sshd.pid"
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication yes
PubkeyAuthentication yes
PermitRootLogin no
AuthorizedKeysFile .ssh/authorized_keys
Subsystem sftp internal-sftp
MaxStartups 200
MaxSessions 200
LogLevel ERROR
StrictModes yes
EOF
}

# True when HOST:PORT answers with the ed25519 host key of DIR (not some other server's).
answers_with_our_key() {
    local dir=$1 host=$2 port=$3 expected got
    expected=$(cut -d' ' -f2 "$dir/ssh_host_ed25519_key.pub")
    got=$(ssh-keyscan -T 1 -t ed25519 -p "$port" "$host" 2>/dev/null | cut -d' ' -f3) || true
    [[ $got == "$expected" ]]
}

# Starts sshd on PORT and waits until it serves both addresses. Returns 1 when it did not come up.
try_start() {
    local dir=$1 port=$2 pid i
    write_config "$dir" "$port"
    rm -f "$dir/sshd.pid"
    "$SSHD" -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null >>"$dir/sshd.out" 2>&1 &
    pid=$!
    for ((i = 0; i < READY_TIMEOUT_S * 5; i++)); do
        if ! alive "$pid"; then
            wait "$pid" 2>/dev/null || true
            return 1
        fi
        # Someone else holds the port on one of the addresses: try another port.
        if grep -q "Bind to port $port .* failed" "$dir/sshd.log" 2>/dev/null; then
            break
        fi
        if [[ -f $dir/sshd.pid ]] && answers_with_our_key "$dir" 127.0.0.1 "$port" &&
            answers_with_our_key "$dir" ::1 "$port"; then
            echo "$port" >"$dir/port"
            return 0
        fi
        sleep 0.2
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
}

start() {
    local dir=$1 port attempt
    mkdir -p -- "$dir"
    dir=$(cd -- "$dir" && pwd -P)
    if running_pid "$dir" >/dev/null && [[ -f $dir/port ]]; then
        cat "$dir/port"
        return 0
    fi
    [[ $(id -u) -eq 0 ]] || die "must run as root"
    [[ -x $SSHD ]] || die "$SSHD is missing (install openssh-server)"
    mkdir -p /run/sshd
    chmod 0755 /run/sshd
    make_host_keys "$dir"
    for ((attempt = 0; attempt < START_ATTEMPTS; attempt++)); do
        port=$(pick_port)
        if try_start "$dir" "$port"; then
            echo "$port"
            return 0
        fi
    done
    echo "test-sshd.sh: sshd did not start; its log:" >&2
    cat "$dir/sshd.log" "$dir/sshd.out" >&2 2>/dev/null || true
    exit 1
}

# Every process below PID (its sessions and what runs in them), deepest last.
descendants() {
    local root=$1
    ps -e -o pid=,ppid= | awk -v root="$root" '
        { parent[$1] = $2; order[NR] = $1 }
        END {
            found[root] = 1
            do {
                added = 0
                for (i = 1; i <= NR; i++) {
                    p = order[i]
                    if (!(p in found) && (parent[p] in found)) { found[p] = 1; added = 1; print p }
                }
            } while (added)
        }'
}

stop() {
    local dir=$1 pid frozen="" found p i
    [[ -d $dir ]] || return 0
    dir=$(cd -- "$dir" && pwd -P)
    if ! pid=$(running_pid "$dir"); then
        rm -f "$dir/sshd.pid"
        return 0
    fi
    # Sessions outlive the listener: freeze the whole tree first so nothing escapes, then end it.
    kill -STOP "$pid" 2>/dev/null || true
    for ((i = 0; i < 20; i++)); do
        found=0
        for p in $(descendants "$pid"); do
            if [[ " $frozen " != *" $p "* ]]; then
                kill -STOP "$p" 2>/dev/null || true
                frozen+=" $p"
                found=1
            fi
        done
        ((found)) || break
    done
    for p in $frozen; do
        kill -KILL "$p" 2>/dev/null || true
    done
    kill -TERM "$pid" 2>/dev/null || true
    kill -CONT "$pid" 2>/dev/null || true
    if ! wait_gone "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        wait_gone "$pid" || die "sshd $pid did not stop"
    fi
    rm -f "$dir/sshd.pid"
}

[[ $# -eq 2 && -n $2 ]] || usage
case $1 in
start) start "$2" ;;
stop) stop "$2" ;;
*) usage ;;
esac
