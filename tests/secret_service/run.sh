#!/usr/bin/env bash
# Runs the key store's tests against a real Secret Service: gnome-keyring in a private D-Bus
# session made for this run, with a fresh home and a throw-away password, stopped afterwards.
# The keyring of the person running the tests is never touched. The tests of tovali_tests
# may restart the daemon with the command in TOVALI_RESTART_SECRET_SERVICE; the prompt tests
# put it into the states they need themselves (keyring.sh, named by TOVALI_KEYRING_SCRIPT).
# Usage: tests/secret_service/run.sh <path of tovali_tests> <path of tovali_keyring_prompt_tests>
set -euo pipefail
usage="usage: $0 <tovali_tests> <tovali_keyring_prompt_tests>"
test_binary=$(realpath "${1:?$usage}")
prompt_binary=$(realpath "${2:?$usage}")
keyring=$(realpath "$(dirname "$0")/keyring.sh")
bus_config=$(realpath "$(dirname "$0")/session.conf")
for tool in dbus-run-session gnome-keyring-daemon gdbus secret-tool; do
    command -v "$tool" >/dev/null || { echo "secret service test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dbus-run-session --config-file="$bus_config" -- bash -c '
    set -euo pipefail
    work=$1 test_binary=$2 prompt_binary=$3 keyring=$4
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # No display: the only prompter is the mock of the prompt tests, never a window.
    unset DISPLAY WAYLAND_DISPLAY
    trap "\"$keyring\" stop \"$work\"" EXIT
    "$keyring" start "$work"
    TOVALI_REAL_SECRET_SERVICE=1 TOVALI_RESTART_SECRET_SERVICE="\"$keyring\" restart \"$work\"" \
        "$test_binary" --gtest_filter="KeyStoreTest.RealSecretService*"
    "$keyring" stop "$work"
    TOVALI_KEYRING_SCRIPT="$keyring" TOVALI_KEYRING_WORK="$work" "$prompt_binary"
' bash "$work" "$test_binary" "$prompt_binary" "$keyring"
