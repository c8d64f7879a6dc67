#!/usr/bin/env bash
# One validation of a 100-word text through the headless host, above the host's own cost per
# request (a benchmark, not a test).
# Usage: bench/host.sh <build-dir> [runs] [requests]   (uses <build-dir>/tovali-host)
#
# Pipes [requests] lines of `validate_dsl_sequence` (the same 100-word Japanese text each
# time) and as many of `greet` through one host each, interleaved [runs] times, and prints
# the best time per request of each and their difference: the cost of the validation,
# its arguments and its answer, beyond reading a request and writing a line.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> [runs] [requests]}" && pwd)
runs=${2:-7}
requests=${3:-20000}
host="$build_dir/tovali-host"
[[ -x "$host" ]] || { echo "missing $host" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

words=(_N:ユーザー が _N:売上データ と _N:顧客リスト を _V:分析して 、 _N:結果 を _N:レポート に
    _V:保存して 。 _N:英語 から _N:日本語 に _V:翻訳して)
text=""
for ((i = 0; i < 100; i++)); do text+="${text:+ }${words[i % ${#words[@]}]}"; done
validate="{\"cmd\":\"validate_dsl_sequence\",\"args\":{\"input\":\"$text\",\"locale\":\"ja\"}}"
greet='{"cmd":"greet","args":{"name":"bench"}}'
for ((i = 0; i < requests; i++)); do echo "$validate"; done >"$work/validate"
for ((i = 0; i < requests; i++)); do echo "$greet"; done >"$work/greet"

# Nanoseconds per request of one host over `file`.
per_request() {
    local start end
    start=$(date +%s%N)
    "$host" <"$1" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / requests))
}

best_validate="" best_greet=""
for ((run = 1; run <= runs; run++)); do
    v=$(per_request "$work/validate")
    g=$(per_request "$work/greet")
    echo "run $run: validate ${v} ns, greet ${g} ns per request"
    [[ -z $best_validate || $v -lt $best_validate ]] && best_validate=$v
    [[ -z $best_greet || $g -lt $best_greet ]] && best_greet=$g
done
echo
echo "best per request: validate $best_validate ns, greet $best_greet ns"
echo "validation above greet: $(((best_validate - best_greet) / 1000)).$(((best_validate - best_greet) % 1000 / 100)) µs"
