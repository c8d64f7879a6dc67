#!/usr/bin/env bash
# Runs a benchmark that drives the real application through WebDriver, under a private Xvfb.
# Usage: bench/in_app.sh <build-dir> <name> [args...]   (runs bench/<name>.mjs; needs
# <build-dir>/tovali-xel-test). bench/soak.sh and bench/edits.sh are the two such runs.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> <name> [args...]}" && pwd)
name=${2:?usage: $0 <build-dir> <name> [args...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
[[ -x "$build_dir/tovali-xel-test" ]] || { echo "missing $build_dir/tovali-xel-test" >&2; exit 1; }

source "$here/xvfb.sh"
export TOVALI_APP="$build_dir/tovali-xel-test" TOVALI_FLOOR="$build_dir/bench/tovali-floor"
# Both programs draw as the application draws without a GPU (it sets these itself, but
# the floor would not).
if ! compgen -G '/dev/dri/renderD*' >/dev/null; then
    export WEBKIT_SKIA_ENABLE_CPU_RENDERING="${WEBKIT_SKIA_ENABLE_CPU_RENDERING:-1}"
    export WEBKIT_SKIA_CPU_PAINTING_THREADS="${WEBKIT_SKIA_CPU_PAINTING_THREADS:-1}"
fi
node "$here/$name.mjs" "$@"
