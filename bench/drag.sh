#!/usr/bin/env bash
# CPU of the window process while a block is dragged (a benchmark, not a test). See drag.mjs.
# Usage: bench/drag.sh <test-build> [<other-test-build>...]   (each the path of a
# tovali-xel-test; several are measured in turn, interleaved)
# DRAG_SECONDS (default 14), DRAG_RUNS (default 5) and DRAG_LISTS (default 30) set the drag's
# length, the runs and how often the select's list is opened.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 <test-build> [<other-test-build>...]" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
for binary in "$@"; do
    [[ -x "$binary" ]] || { echo "missing $binary" >&2; exit 1; }
done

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
node "$here/drag.mjs" "$@"
