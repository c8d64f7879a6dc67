#!/usr/bin/env bash
# Start-up time and idle memory of the application against its floor, under Xvfb (a
# benchmark, not a test).
# Usage: bench/startup.sh <build-dir> [runs]
#   uses <build-dir>/tovali-xel-test (its event log gives the times; its hooks are otherwise
#   idle) and <build-dir>/bench/tovali-floor (a bare GTK + WebKitGTK program showing the same
#   Blockly with one workspace).
#
# The application and the floor run interleaved, one start after another, each with its
# own profile shared by its runs (run 1 is a first start). Per start: launch to the
# window's creation, to the page's load event and to the page being ready (the application's
# boot has ended; the floor's workspace has drawn a frame); then, after 3 s idle, the
# proportional set size (PSS) of the program and all its WebKit processes. At the end the
# medians and the ratios application / floor.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> [runs]}" && pwd)
runs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
app="$build_dir/tovali-xel-test"
floor="$build_dir/bench/tovali-floor"
blockly="$here/../node_modules/blockly"
for binary in "$app" "$floor"; do
    [[ -x "$binary" ]] || { echo "missing $binary" >&2; exit 1; }
done
[[ -f "$blockly/blockly_compressed.js" ]] || { echo "missing $blockly (run scripts/setup.sh)" >&2; exit 1; }

prog_pid=""
before_cleanup() {
    [[ -n "$prog_pid" ]] && kill "$prog_pid" 2>/dev/null || true
}
source "$here/xvfb.sh"

now_ms() { date +%s%3N; }

# The process and every descendant (the web and network processes).
family() {
    local pids=("$1") i=0
    while ((i < ${#pids[@]})); do
        for child in $(pgrep -P "${pids[i]}" || true); do pids+=("$child"); done
        i=$((i + 1))
    done
    echo "${pids[@]}"
}

pss_kib() {
    local total=0 kib
    for pid in $(family "$1"); do
        kib=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
        total=$((total + ${kib:-0}))
    done
    echo "$total"
}

# One start of `name` ("app" or "floor"); appends "window load ready pss_kib" to its results.
start_one() {
    local name=$1 run=$2 profile="$work/$1"
    local events="$profile/events-$run.log"
    mkdir -p "$profile"/{home,data,cache,config}
    local start
    start=$(now_ms)
    if [[ $name == app ]]; then
        HOME="$profile/home" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
            XDG_CONFIG_HOME="$profile/config" TOVALI_TEST_EVENTS="$events" \
            "$app" >"$profile/out.log" 2>&1 &
    else
        HOME="$profile/home" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
            XDG_CONFIG_HOME="$profile/config" TOVALI_TEST_EVENTS="$events" \
            "$floor" "$blockly" >"$profile/out.log" 2>&1 &
    fi
    prog_pid=$!
    until grep -q ' page-ready$' "$events" 2>/dev/null; do
        kill -0 "$prog_pid" 2>/dev/null || { echo "$name exited; see $profile/out.log" >&2; exit 1; }
        sleep 0.01
    done
    sleep 3
    at() { awk -v event="$1" '$0 ~ event {print $1 - start; exit}' start="$start" "$events"; }
    echo "$(at ' started ') $(at ' load-finished$') $(at ' page-ready$') $(pss_kib "$prog_pid")" \
        >>"$work/$name.results"
    kill "$prog_pid"
    wait "$prog_pid" 2>/dev/null || true
    prog_pid=""
}

printf '%-6s %-4s %10s %10s %10s %10s\n' prog run window_ms load_ms ready_ms pss_mib
# Which of the two starts first alternates: a start right after another one runs a little
# slower, while the one before still winds down.
for run in $(seq 1 "$runs"); do
    order="app floor"
    ((run % 2 == 0)) && order="floor app"
    for name in $order; do
        start_one "$name" "$run"
        read -r window load ready pss < <(tail -n1 "$work/$name.results")
        printf '%-6s %-4s %10s %10s %10s %10.1f\n' "$name" "$run" "$window" "$load" "$ready" \
            "$(echo "$pss / 1024" | bc -l)"
    done
done

# Medians of the ordinary starts (run 1, the first start, is left out when there are more).
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column_median() {
    local skip=0
    ((runs > 1)) && skip=1
    tail -n +$((skip + 1)) "$work/$1.results" | awk -v c="$2" '{print $c}' | median
}
echo
printf '%-10s %10s %10s %10s\n' median app floor ratio
for column in 1:window_ms 2:load_ms 3:ready_ms 4:pss_kib; do
    a=$(column_median app "${column%%:*}")
    f=$(column_median floor "${column%%:*}")
    printf '%-10s %10s %10s %10.2f\n' "${column#*:}" "$a" "$f" "$(echo "$a / $f" | bc -l)"
done
