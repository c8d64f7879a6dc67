#!/usr/bin/env bash
# Soak run of the real application (a benchmark, not a test): minutes of ordinary editing
# through WebDriver, every per-edit answer checked against the headless host. See soak.mjs.
# Usage: bench/soak.sh <build-dir> [seconds]   (needs <build-dir>/tovali-xel-test)
exec "$(dirname "$0")/in_app.sh" "${1:?usage: $0 <build-dir> [seconds]}" soak "${2:-300}"
