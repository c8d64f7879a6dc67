#!/usr/bin/env bash
# Starts, restarts or stops the throw-away keyring of a secret service test run, inside that
# run's private D-Bus session. The daemon's process number is kept in <work>/keyring.pid.
# A restart is what a user's session does when the keyring daemon is updated or crashes: a
# new daemon, with new sessions and objects, behind the same bus name and the same keyrings.
# Usage: keyring.sh start|restart|stop <work folder>
set -euo pipefail
action=${1:?usage: $0 start|restart|stop <work folder>}
work=${2:?usage: $0 start|restart|stop <work folder>}
pid_file=$work/keyring.pid
# The run's own folders, whatever the caller's environment says (a test may point
# XDG_DATA_HOME at a folder of its own).
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"

# The unique bus name of the service's owner, or nothing while no one owns it.
owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetNameOwner org.freedesktop.secrets 2>/dev/null || true
}

start() {
    # --unlock creates (or opens) the unlocked "login" keyring that the default collection names.
    printf "throw-away-password" |
        gnome-keyring-daemon --foreground --unlock --components=secrets >>"$work/keyring.log" 2>&1 &
    echo $! >"$pid_file"
    if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
        cat "$work/keyring.log" >&2
        exit 1
    fi
}

stop() {
    [ -f "$pid_file" ] || return 0
    local pid old
    pid=$(cat "$pid_file")
    old=$(owner)
    rm -f "$pid_file"
    kill "$pid" 2>/dev/null || return 0
    # The bus lets the name go when the daemon's connection closes; a new daemon started
    # before that would find the name taken. Bounded: about 10 s.
    for _ in $(seq 200); do
        [ -z "$old" ] || [ "$(owner)" != "$old" ] && return 0
        sleep 0.05
    done
    echo "secret service test: the keyring daemon did not stop" >&2
    exit 1
}

case $action in
    start) start ;;
    restart) stop && start ;;
    stop) stop ;;
    *) echo "usage: $0 start|restart|stop <work folder>" >&2; exit 2 ;;
esac
