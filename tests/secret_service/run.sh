#!/usr/bin/env bash
# Runs the key store's tests against a real Secret Service: gnome-keyring in a private D-Bus
# session made for this run, with a fresh home and a throw-away password, stopped afterwards.
# The keyring of the person running the tests is never touched. The tests may restart the
# daemon with the command in TOVALI_RESTART_SECRET_SERVICE.
# Usage: tests/secret_service/run.sh <path of tovali_tests>
set -euo pipefail
test_binary=$(realpath "${1:?usage: $0 <tovali_tests>}")
keyring=$(realpath "$(dirname "$0")/keyring.sh")
for tool in dbus-run-session gnome-keyring-daemon gdbus secret-tool; do
    command -v "$tool" >/dev/null || { echo "secret service test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dbus-run-session -- bash -c '
    set -euo pipefail
    work=$1 test_binary=$2 keyring=$3
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # No display: the keyring must never prompt.
    unset DISPLAY WAYLAND_DISPLAY
    trap "\"$keyring\" stop \"$work\"" EXIT
    "$keyring" start "$work"
    TOVALI_REAL_SECRET_SERVICE=1 TOVALI_RESTART_SECRET_SERVICE="\"$keyring\" restart \"$work\"" \
        "$test_binary" --gtest_filter="KeyStoreTest.RealSecretService*"
' bash "$work" "$test_binary" "$keyring"
