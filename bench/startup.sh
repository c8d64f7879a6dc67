#!/usr/bin/env bash
# Start-up time and idle memory of the application under Xvfb (a benchmark, not a test).
# Usage: bench/startup.sh <build-dir> [runs]   (uses <build-dir>/tovali-xel-test for its
# event log; its hooks do nothing until a test asks)
#
# Per run: the time from launch to the window's creation, to the page's load event and to
# the page's last command call of its boot; then, after 3 s idle, the proportional set size
# (PSS) of the application and all its WebKit processes. All runs share one new profile, so
# run 1 is a first start (empty font and web caches) and the others are ordinary starts.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 <build-dir> [runs]}" && pwd)
runs=${2:-5}
app="$build_dir/tovali-xel-test"
[[ -x "$app" ]] || { echo "missing $app" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [[ -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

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

printf '%-4s %10s %10s %10s %10s %6s\n' run window_ms load_ms boot_ms pss_mib procs
profile="$work/profile"
mkdir -p "$profile"/{home,data,cache,config}
for run in $(seq 1 "$runs"); do
    events="$profile/events-$run.log"
    start=$(now_ms)
    HOME="$profile/home" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
        XDG_CONFIG_HOME="$profile/config" TOVALI_TEST_EVENTS="$events" \
        "$app" >"$profile/app.log" 2>&1 &
    app_pid=$!
    until grep -q ' load-finished$' "$events" 2>/dev/null; do sleep 0.01; done
    sleep 3
    at() { awk -v event="$1" '$0 ~ event {print $1 - start; exit}' start="$start" "$events"; }
    window=$(at ' started ')
    load=$(at ' load-finished$')
    boot=$(awk '/ call / {last = $1} END {print last - start}' start="$start" "$events")
    pss=$(pss_kib "$app_pid")
    procs=$(family "$app_pid" | wc -w)
    printf '%-4s %10s %10s %10s %10.1f %6s\n' "$run" "$window" "$load" "$boot" \
        "$(echo "$pss / 1024" | bc -l)" "$procs"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
done
