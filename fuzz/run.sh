#!/usr/bin/env bash
# Runs one fuzz target for a few seconds, starting from its committed seed corpus.
# Usage: fuzz/run.sh <target binary> <seed corpus dir> <seconds> <artifact dir>
# New inputs go to a temporary folder, so the committed corpus never changes; an input
# that crashes the target is kept in the artifact folder (run the binary on it to replay).
set -euo pipefail
binary=${1:?usage: $0 <binary> <corpus> <seconds> <artifacts>}
seeds=${2:?} seconds=${3:?} artifacts=${4:?}
if [[ ! -d "$seeds" ]] || [[ -z "$(ls -A "$seeds")" ]]; then
    echo "fuzz: no seed corpus at $seeds: commit a few small inputs there" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work" "$seeds"
