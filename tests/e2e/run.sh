#!/usr/bin/env bash
# Runs the end-to-end tests against the real application under a private Xvfb.
# Usage: tests/e2e/run.sh <build-dir> [test files...]   (needs <build-dir>/tovali-xel-test)
# Each test starts its own WebKitWebDriver, which launches the app with a fresh profile.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> [test files...]}" && pwd)
shift
tests=("$@")
here=$(cd "$(dirname "$0")" && pwd)
app="$build_dir/tovali-xel-test"
[[ -x "$app" ]] || { echo "e2e: $app is missing (build with TOVALI_BUILD_SHELL=ON)" >&2; exit 1; }
for tool in Xvfb WebKitWebDriver node; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the given descriptor. Keep its
# abstract socket: a taken abstract name is how Xvfb knows a number is in use (it replaces the
# socket file of a running server), so the other servers of the tests never get the same number.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
until [[ -s "$work/display" ]]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done

export DISPLAY=":$(head -n1 "$work/display")"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export TOVALI_APP="$app"
# The FUSE folder that stops answering (built when pkg-config finds fuse3).
export TOVALI_SHARE_PROGRAM="$build_dir/tests/tovali_stopping_share"
if ((${#tests[@]} == 0)); then tests=("$here"/*.test.mjs); fi
# Each test file runs its own WebKit; more than a few at once on a small machine makes
# them slow enough to time out, and with four at once on a busy machine WebKitWebDriver
# now and then answers "unknown error".
concurrency=$(( $(nproc) / 2 ))
(( concurrency < 1 )) && concurrency=1
(( concurrency > 2 )) && concurrency=2
flags=()
if node --help 2>/dev/null | grep -q -- --test-concurrency; then
    flags+=(--test-concurrency="$concurrency")
fi
node --test "${flags[@]}" "${tests[@]}"
