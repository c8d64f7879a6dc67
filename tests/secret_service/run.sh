#!/usr/bin/env bash
# Runs the key store's test against a real Secret Service: gnome-keyring in a private D-Bus
# session made for this run, with a fresh home and a throw-away password, stopped afterwards.
# The keyring of the person running the tests is never touched.
# Usage: tests/secret_service/run.sh <path of tovali_tests>
set -euo pipefail
test_binary=$(realpath "${1:?usage: $0 <tovali_tests>}")
for tool in dbus-run-session gnome-keyring-daemon gdbus secret-tool; do
    command -v "$tool" >/dev/null || { echo "secret service test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dbus-run-session -- bash -c '
    set -euo pipefail
    work=$1 test_binary=$2
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # No display: the keyring must never prompt.
    unset DISPLAY WAYLAND_DISPLAY
    # --unlock creates the unlocked "login" keyring that the default collection names.
    printf "throw-away-password" |
        gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
    keyring=$!
    trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null || true" EXIT
    if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
        cat "$work/keyring.log" >&2
        exit 1
    fi
    TOVALI_REAL_SECRET_SERVICE=1 "$test_binary" --gtest_filter=KeyStoreTest.RealSecretService
' bash "$work" "$test_binary"
