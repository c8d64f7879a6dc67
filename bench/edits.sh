#!/usr/bin/env bash
# Per-edit benchmark of the real application against its floor (a benchmark, not a test): in a
# 100-block chain, from a field edit and from a block insertion to the frame that shows it all.
# See edits.mjs.
# Usage: bench/edits.sh <build-dir> [edits]   (needs <build-dir>/tovali-xel-test and
# <build-dir>/bench/tovali-floor)
exec "$(dirname "$0")/in_app.sh" "${1:?usage: $0 <build-dir> [edits]}" edits "${2:-30}"
