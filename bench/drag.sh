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

source "$here/xvfb.sh"
node "$here/drag.mjs" "$@"
