#!/usr/bin/env bash
# Runs CMD with the test hosts up, then takes them down again:
#   - test users pelvar-pw (password login), pelvar-key (key login), pelvar-other,
#     each with a fresh home and a fresh random password
#   - key-login users pelvar-chatty (bash, its start-up files are the tests' to write) and
#     pelvar-sh-bash, pelvar-sh-dash, pelvar-sh-zsh, pelvar-sh-fish, pelvar-sh-tcsh, whose login
#     shells are the ones their names give
#   - a loopback sshd (scripts/test-sshd.sh) on 127.0.0.1 and ::1
#   - a private D-Bus session with an unlocked keyring (gnome-keyring, secrets only)
# CMD finds everything in PELVAR_TEST_* variables. Exits with CMD's code. Must run as root.
#
# usage: with-test-hosts.sh CMD [ARG...]
# shellcheck disable=SC2317 # functions run from traps and inside dbus-run-session
set -euo pipefail
set +x # secrets pass through this script

SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
readonly SCRIPTS
# shellcheck source=scripts/processes.sh
source "$SCRIPTS/processes.sh"
readonly PW_USER=pelvar-pw KEY_USER=pelvar-key OTHER_USER=pelvar-other CHATTY_USER=pelvar-chatty
readonly LOGIN_SHELLS=(bash dash zsh fish tcsh)
SHELL_USERS=()
for shell in "${LOGIN_SHELLS[@]}"; do
    SHELL_USERS+=("pelvar-sh-$shell")
done
readonly SHELL_USERS
readonly USERS=("$PW_USER" "$KEY_USER" "$OTHER_USER" "$CHATTY_USER" "${SHELL_USERS[@]}")
readonly LOCK_FILE=/run/lock/pelvar-test-hosts.lock
readonly LOCK_WAIT_S=1800

log() { echo "with-test-hosts: $*" >&2; }
die() {
    log "$*"
    exit 1
}

random_secret() {
    head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9'
}

# Runs inside dbus-run-session: starts the keyring, checks it, then runs CMD.
# Its environment has HOME and XDG_DATA_HOME of the keyring's own temporary home, so the
# daemon (and anything the bus would start on demand) never touches the real home.
in_session() {
    set -euo pipefail
    local real_home=$1 tmp=$2 keyring_pid i probe
    shift 2

    random_secret | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$tmp/keyring.log" 2>&1 &
    keyring_pid=$!
    echo "$keyring_pid" >"$tmp/keyring.pid"
    # shellcheck disable=SC2064 # the pid is fixed now; the local is gone when the trap runs
    trap "kill -TERM $keyring_pid 2>/dev/null || true; wait $keyring_pid 2>/dev/null || true" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # A client before the daemon owns the name would make the bus start a second one.
    for ((i = 0; ; i++)); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q 'boolean true'; then
            break
        fi
        ((i < 50)) || {
            cat "$tmp/keyring.log" >&2
            echo "with-test-hosts: the keyring did not come up" >&2
            exit 1
        }
        sleep 0.2
    done
    secret-tool store --label=probe service pelvar-probe account probe <<<x
    probe=$(secret-tool lookup service pelvar-probe account probe)
    secret-tool clear service pelvar-probe account probe
    [[ $probe == x ]] || {
        echo "with-test-hosts: the keyring does not keep secrets" >&2
        exit 1
    }

    export HOME=$real_home
    export XDG_DATA_HOME="$tmp/app data"
    echo "with-test-hosts: test hosts ready (sshd on 127.0.0.1 and ::1 port $PELVAR_TEST_SSH_PORT, keyring unlocked)" >&2
    "$@"
}

cleanup() {
    local rc=$? pid pidfile user home
    set +e
    trap - EXIT INT TERM HUP
    if [[ -f $tmp/keyring.pid ]]; then
        pid=$(<"$tmp/keyring.pid")
        if alive "$pid" && [[ $(cat "/proc/$pid/comm" 2>/dev/null) == gnome-keyring-d* ]]; then
            kill -TERM "$pid"
            wait_gone "$pid" || kill -KILL "$pid"
        fi
    fi
    # The main sshd and any second one a test left running in the run's folders.
    while IFS= read -r -d '' pidfile; do
        "$SCRIPTS/test-sshd.sh" stop "$(dirname "$pidfile")" 9>&-
    done < <(find "$tmp" -name sshd.pid -print0 2>/dev/null)
    for user in "${USERS[@]}"; do
        pkill -KILL -u "$user" 2>/dev/null
        # The password and key were handed to the tests; they end with the run.
        usermod -L "$user" 2>/dev/null
        home=$(home_of "$user")
        [[ -z $home ]] || {
            unmount_below "$home"
            rm -f "$home/.ssh/authorized_keys"
        }
    done
    unmount_below "$tmp"
    rm -rf -- "$tmp" || log "could not remove $tmp"
    exit "$rc"
}

# Detaches every mount below DIR (a test's dead mount that outlived it), so the folder can go.
unmount_below() {
    local dir=$1 mount
    awk -v below="$dir/" 'index($2, below) == 1 { print $2 }' /proc/mounts | sort -r |
        while IFS= read -r mount; do
            umount -l -- "$mount" || log "could not detach $mount"
        done
}

home_of() {
    getent passwd "$1" | cut -d: -f6
}

# A test user with a fresh home (0755), the login shell named (default /bin/bash) and a fresh random
# password, which also unlocks it. Prints the password.
reset_user() {
    local user=$1 shell=/bin/bash home password
    [[ -z ${2:-} ]] || shell=$(command -v "$2") || die "the login shell $2 is not installed"
    id -u "$user" >/dev/null 2>&1 || useradd -m -s "$shell" "$user"
    [[ $(getent passwd "$user" | cut -d: -f7) == "$shell" ]] || usermod -s "$shell" "$user"
    pkill -KILL -u "$user" 2>/dev/null || true
    home=$(home_of "$user")
    [[ $home == /home/"$user" ]] || die "$user has the unexpected home $home"
    unmount_below "$home"
    rm -rf -- "$home"
    mkdir -m 0755 "$home"
    cp -a /etc/skel/. "$home/"
    chown -R "$user:$(id -gn "$user")" "$home"
    password=$(random_secret)
    printf '%s:%s\n' "$user" "$password" | chpasswd
    echo "$password"
}

authorize_key() {
    local user=$1 pubkey=$2 home group
    home=$(home_of "$user")
    group=$(id -gn "$user")
    install -d -m 0700 -o "$user" -g "$group" "$home/.ssh"
    install -m 0600 -o "$user" -g "$group" "$pubkey" "$home/.ssh/authorized_keys"
}

[[ $# -ge 1 ]] || {
    echo "usage: with-test-hosts.sh CMD [ARG...]" >&2
    exit 2
}
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || die "must run as root"
    exec sudo --preserve-env bash "$SCRIPTS/with-test-hosts.sh" "$@"
fi

# The test users are shared by the machine: one run at a time.
mkdir -p "$(dirname "$LOCK_FILE")"
exec 9>"$LOCK_FILE"
if ! flock -n 9; then
    log "waiting for another test-host run to finish"
    flock -w "$LOCK_WAIT_S" 9 || die "another test-host run still holds $LOCK_FILE"
fi

tmp=$(mktemp -d /tmp/pelvar-test.XXXXXX)
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
chmod 0755 "$tmp"
mkdir -m 0700 "$tmp/secret" "$tmp/keyring-home" "$tmp/runtime"
mkdir -m 1777 "$tmp/tmp"
mkdir "$tmp/app data"

pw_password=$(reset_user "$PW_USER")
reset_user "$KEY_USER" >/dev/null
reset_user "$OTHER_USER" >/dev/null
reset_user "$CHATTY_USER" >/dev/null
for shell in "${LOGIN_SHELLS[@]}"; do
    reset_user "pelvar-sh-$shell" "$shell" >/dev/null
done

key_passphrase=$(random_secret)
ssh-keygen -q -t ed25519 -N "$key_passphrase" -C pelvar-test-key -f "$tmp/secret/id_ed25519" \
    </dev/null >/dev/null
for user in "$KEY_USER" "$CHATTY_USER" "${SHELL_USERS[@]}"; do
    authorize_key "$user" "$tmp/secret/id_ed25519.pub"
done

port=$("$SCRIPTS/test-sshd.sh" start "$tmp/sshd" 9>&-)

export PELVAR_TEST_TMP=$tmp
export TMPDIR=$tmp/tmp
export PELVAR_TEST_SSH_HOST=127.0.0.1
export PELVAR_TEST_SSH_PORT=$port
export PELVAR_TEST_PW_USER=$PW_USER
export PELVAR_TEST_PW_PASSWORD=$pw_password
export PELVAR_TEST_KEY_USER=$KEY_USER
export PELVAR_TEST_KEY_PATH=$tmp/secret/id_ed25519
export PELVAR_TEST_KEY_PASSPHRASE=$key_passphrase
export PELVAR_TEST_OTHER_USER=$OTHER_USER
export PELVAR_TEST_CHATTY_USER=$CHATTY_USER
export PELVAR_TEST_SHELL_USERS="${SHELL_USERS[*]}"
export PELVAR_TEST_SSHD_SCRIPT=$SCRIPTS/test-sshd.sh
export QT_QPA_PLATFORM=offscreen
unset pw_password key_passphrase

real_home=${HOME:-$(home_of "$(id -un)")}
rc=0
HOME="$tmp/keyring-home" XDG_DATA_HOME="$tmp/keyring-home/.local/share" XDG_RUNTIME_DIR="$tmp/runtime" \
    dbus-run-session -- bash -c "$(declare -f random_secret in_session); in_session \"\$@\"" \
    with-test-hosts "$real_home" "$tmp" "$@" 9>&- || rc=$?
exit "$rc"
