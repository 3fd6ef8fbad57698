#!/usr/bin/env bash
# The real executable under its own Xvfb against the test hosts, driven from outside through the
# accessibility bus by end_to_end_executable.py. Runs inside scripts/with-test-hosts.sh (its D-Bus
# session has the keyring); the X server and the accessibility bus are this run's own.
#   end_to_end_executable.sh PELVAR_SSH GRAB_SCREEN ARTIFACTS_DIR
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
readonly HERE
readonly EXECUTABLE=$1 GRAB_SCREEN=$2 ARTIFACTS=$3
: "${PELVAR_TEST_PW_USER:?run through scripts/with-test-hosts.sh}"
: "${DBUS_SESSION_BUS_ADDRESS:?run through scripts/with-test-hosts.sh}"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pelvar e2e XXXXXX")
home=$(getent passwd "$PELVAR_TEST_PW_USER" | cut -d: -f6)
remote=$(mktemp -d "$home/e2e-exe-XXXXXX")
# The accessibility bus's socket: a path without blanks (a D-Bus address would need them escaped).
a11y=$(mktemp -d /tmp/pelvar-a11y.XXXXXX)
xvfb_pid='' a11y_pid='' registry_pid=

cleanup() {
    local rc=$?
    set +e
    if [[ -n $registry_pid ]]; then
        kill -TERM "$registry_pid" 2>/dev/null
        wait "$registry_pid" 2>/dev/null
    fi
    if [[ -n $a11y_pid ]]; then
        kill -TERM "$a11y_pid" 2>/dev/null
        wait "$a11y_pid" 2>/dev/null
    fi
    if [[ -n $xvfb_pid ]]; then
        kill -TERM "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf -- "$tmp" "$remote" "$a11y"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The remote folder as the test user owns it, and a local folder the application starts in.
mkdir -p "$remote/资料" "$tmp/local" "$tmp/data" "$ARTIFACTS"
printf '第一行\n' >"$remote/笔记.txt"
printf 'from the server\n' >"$remote/资料/download me.txt"
chown -R "$PELVAR_TEST_PW_USER:" "$remote"
chmod 0755 "$remote"
printf 'to the server\n' >"$tmp/local/上传.txt"
# Large enough that a transfer still runs when the program is asked to end (zeros: sparse here).
large=$((2048 * 1024 * 1024))
truncate -s "$large" "$tmp/local/大文件.bin" "$tmp/local/断线.bin" "$remote/远程大文件.bin"
chown "$PELVAR_TEST_PW_USER:" "$remote/远程大文件.bin"
rm -f "$ARTIFACTS/end_to_end_real_executable.png" "$ARTIFACTS/end_to_end_real_executable-failed.png"

# A display of its own: -displayfd picks a free number (no race with parallel tests).
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1400x900x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
# One read for the whole line: a read that times out keeps what it got and the next one would
# start in the middle of the line.
display=
read -r -t 30 -u "$display_fd" display || display=
[[ $display =~ ^[0-9]+$ ]] || display=
exec {display_fd}<&-
[[ -n $display ]] || {
    cat "$tmp/xvfb.log" >&2
    echo "end_to_end_executable: Xvfb did not start" >&2
    exit 1
}

export DISPLAY=":$display"
# Widget tests run offscreen; this one needs the X server.
export QT_QPA_PLATFORM=xcb
export HOME="$tmp/local"
export XDG_DATA_HOME="$tmp/data"
export XDG_CONFIG_HOME="$tmp/config"
# An accessibility bus of this run's own (not the session's shared one): the application finds it
# on the X root window, the driver and the registry in AT_SPI_BUS_ADDRESS.
export AT_SPI_BUS_ADDRESS="unix:path=$a11y/bus"
dbus-daemon --nofork --config-file=/usr/share/defaults/at-spi2/accessibility.conf \
    --address="$AT_SPI_BUS_ADDRESS" >"$tmp/a11y.log" 2>&1 &
a11y_pid=$!
for ((i = 0; i < 100; i++)); do
    [[ -S $a11y/bus ]] && break
    sleep 0.1
done
[[ -S $a11y/bus ]] || {
    cat "$tmp/a11y.log" >&2
    echo "end_to_end_executable: the accessibility bus did not start" >&2
    exit 1
}
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$AT_SPI_BUS_ADDRESS"
/usr/libexec/at-spi2-registryd >"$tmp/registry.log" 2>&1 &
registry_pid=$!
export PELVAR_E2E_REMOTE="$remote" PELVAR_E2E_LOCAL="$tmp/local" PELVAR_E2E_LARGE="$large"
# The system's Python: the accessibility bindings are Debian packages.
/usr/bin/python3 "$HERE/end_to_end_executable.py" "$EXECUTABLE" "$GRAB_SCREEN" \
    "$ARTIFACTS/end_to_end_real_executable.png"
