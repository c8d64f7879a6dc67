#!/usr/bin/env bash
# Starts, restarts or stops the throw-away keyring of a secret service test run, inside that
# run's private D-Bus session. The daemon's process number is kept in <work>/keyring.pid.
# A restart is what a user's session does when the keyring daemon is updated or crashes: a
# new daemon, with new sessions and objects, behind the same bus name and the same keyrings.
# The daemon asks its password prompts through the prompter that GNOME_KEYRING_TEST_PROMPTER
# names, when the caller sets it.
# Usage: keyring.sh <action> <work folder>, the action one of
#   start    the login keyring, created when missing, unlocked with the throw-away password
#   restart  stop, then start
#   stop     no daemon
#   fresh    a new login keyring, unlocked, and nothing else
#   lock     a new daemon with the keyrings as they are, all locked
#   empty    a new daemon without any keyring (no default collection)
#   freeze   the daemon stays on the bus and answers nothing (SIGSTOP); thaw ends that
set -euo pipefail
usage="usage: $0 start|restart|stop|fresh|lock|empty|freeze|thaw <work folder>"
action=${1:?$usage}
work=${2:?$usage}
pid_file=$work/keyring.pid
# The run's own folders, whatever the caller's environment says (a test may point
# XDG_DATA_HOME at a folder of its own).
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
password=throw-away-password

# The unique bus name of the service's owner, or nothing while no one owns it.
owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetNameOwner org.freedesktop.secrets 2>/dev/null || true
}

# Starts the daemon: with "unlock", --unlock creates (or opens) the unlocked "login" keyring
# that the default collection names; without it, the keyrings stay locked.
start() {
    if [ "${1:-}" = unlock ]; then
        printf "%s" "$password" |
            gnome-keyring-daemon --foreground --unlock --components=secrets >>"$work/keyring.log" 2>&1 &
    else
        gnome-keyring-daemon --foreground --components=secrets </dev/null >>"$work/keyring.log" 2>&1 &
    fi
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
    # A frozen daemon ends only once it runs again.
    kill "$pid" 2>/dev/null || return 0
    kill -CONT "$pid" 2>/dev/null || true
    # The bus lets the name go when the daemon's connection closes; a new daemon started
    # before that would find the name taken. Bounded: about 10 s.
    for _ in $(seq 200); do
        [ -z "$old" ] || [ "$(owner)" != "$old" ] && return 0
        sleep 0.05
    done
    echo "secret service test: the keyring daemon did not stop" >&2
    exit 1
}

signal() {
    [ -f "$pid_file" ] && kill "-$1" "$(cat "$pid_file")"
}

case $action in
    start) start unlock ;;
    restart) stop && start unlock ;;
    stop) stop ;;
    fresh) stop && rm -rf "$XDG_DATA_HOME/keyrings" && start unlock ;;
    lock) stop && start ;;
    empty) stop && rm -rf "$XDG_DATA_HOME/keyrings" && start ;;
    freeze) signal STOP ;;
    thaw) signal CONT ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
