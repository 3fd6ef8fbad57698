# shellcheck shell=bash
# Process helpers shared by the test-host scripts (sourced, not run).

# True while PID runs. The machine's init may not reap orphans, so a zombie counts as gone.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z && ${stat:0:1} != X ]]
}

# Waits up to five seconds for PID to go; false when it is still there.
wait_gone() {
    local pid=$1 i
    for ((i = 0; i < 50; i++)); do
        alive "$pid" || return 0
        sleep 0.1
    done
    return 1
}
