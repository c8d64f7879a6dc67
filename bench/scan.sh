#!/usr/bin/env bash
# The folder scan against the floor of the same work done by standard tools (a benchmark,
# not a test).
# Usage: bench/scan.sh <build-dir> [runs]   (uses <build-dir>/tovali-host)
#
# Builds a tree of 10,000 folders holding 5,000 small project files (plus as many other
# files), then times, best of [runs] after one warm-up each:
# - scan: `scan_projects_folder` through the headless host, from the request to the last
#   byte of its answer (the host's start-up included);
# - floor: `find DIR -name '*.tovali'` with every file found read by `cat`;
# - find alone, for scale: the walk without reading anything.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> [runs]}" && pwd)
runs=${2:-5}
host="$build_dir/tovali-host"
[[ -x "$host" ]] || { echo "missing $host" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

# 100 folders of 99 folders each (10,000 in all); every second leaf holds a project and a
# notes file.
project='{
  "version": "1.0.0",
  "metadata": {"name": "NAME", "createdAt": "2025-01-01T00:00:00Z", "modifiedAt": "2025-01-01T00:00:00Z", "tags": ["bench", "scan"]},
  "workspace": {"blocks": {"languageVersion": 0, "blocks": [{"type": "tovali_noun", "id": "a", "x": 20, "y": 20, "fields": {"TEXT": "User"}, "next": {"block": {"type": "tovali_verb_summarize", "id": "b"}}}]}},
  "settings": {"scrollX": 0, "scrollY": 0, "zoom": 1.0}
}'
for top in $(seq -w 0 99); do
    mkdir -p "$tree/$top"
    (cd "$tree/$top" && mkdir $(seq -w 0 98))
    for leaf in $(seq -w 0 2 98); do
        printf '%s' "${project/NAME/p$top$leaf}" >"$tree/$top/$leaf/p.tovali"
        printf 'notes\n' >"$tree/$top/$leaf/notes.txt"
    done
done
folders=$(find "$tree" -mindepth 1 -type d | wc -l)
files=$(find "$tree" -name '*.tovali' | wc -l)

now_ns() { date +%s%N; }

scan_once() {
    printf '{"cmd":"scan_projects_folder","args":{"folderPath":"%s"}}\n' "$tree" | "$host" >"$work/answer"
}
floor_once() {
    find "$tree" -name '*.tovali' -exec cat {} + >/dev/null
}
find_once() {
    find "$tree" -name '*.tovali' >/dev/null
}

best_ms() {
    local best="" start end ms
    "$1"  # warm-up: the tree in the page cache
    for _ in $(seq "$runs"); do
        start=$(now_ns)
        "$1"
        end=$(now_ns)
        ms=$(((end - start) / 1000000))
        if [[ -z "$best" || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

scan_ms=$(best_ms scan_once)
floor_ms=$(best_ms floor_once)
find_ms=$(best_ms find_once)
entries=$(grep -o '"path"' "$work/answer" | wc -l)
[[ "$entries" -eq "$files" ]] || { echo "the scan found $entries of $files projects" >&2; exit 1; }

echo "folders=$folders project_files=$files runs=$runs (best of)"
echo "scan_ms=$scan_ms floor_ms=$floor_ms find_only_ms=$find_ms"
awk -v s="$scan_ms" -v f="$floor_ms" 'BEGIN { printf "ratio=%.2f\n", (f > 0 ? s / f : 0) }'
