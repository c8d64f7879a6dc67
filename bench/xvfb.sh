# Sourced by the benchmarks that run the application's window: makes the folder `work`,
# starts a private Xvfb, exports its DISPLAY, and on exit runs `before_cleanup` (when the
# script defines one), stops the Xvfb and removes `work`.
work=$(mktemp -d)
xvfb_pid=""
xvfb_cleanup() {
    if declare -F before_cleanup >/dev/null; then before_cleanup; fi
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap xvfb_cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [[ -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
