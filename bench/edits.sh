#!/usr/bin/env bash
# Per-edit benchmark of the real application (a benchmark, not a test): in a 100-block chain,
# the time from a field edit and from a block insertion until every panel shows the new state.
# See edits.mjs.
# Usage: bench/edits.sh <build-dir> [edits]   (needs <build-dir>/tovali-xel-test)
exec "$(dirname "$0")/in_app.sh" "${1:?usage: $0 <build-dir> [edits]}" edits "${2:-40}"
