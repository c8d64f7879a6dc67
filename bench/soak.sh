#!/usr/bin/env bash
# Soak run of the real application under a private Xvfb (a benchmark, not a test): minutes
# of ordinary editing through WebDriver, every per-edit answer checked against the headless
# host. See bench/soak.mjs.
# Usage: bench/soak.sh <build-dir> [seconds]   (needs <build-dir>/tovali-xel-test)
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> [seconds]}" && pwd)
seconds=${2:-300}
here=$(cd "$(dirname "$0")" && pwd)
[[ -x "$build_dir/tovali-xel-test" ]] || { echo "missing $build_dir/tovali-xel-test" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [[ -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export TOVALI_APP="$build_dir/tovali-xel-test"
node "$here/soak.mjs" "$seconds"
