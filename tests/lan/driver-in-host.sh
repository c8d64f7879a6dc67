#!/usr/bin/env bash
# Inside a private host (netns.sh run): a WebKitWebDriver on the host's own loopback, and a
# relay from the socket file $1 to it, so that a test outside can drive the application.
# The socket file appears only once the driver answers, so that nobody is accepted early.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
WebKitWebDriver --port=4444 &
driver=$!
until (exec 3<>/dev/tcp/127.0.0.1/4444) 2>/dev/null; do
  kill -0 "$driver" 2>/dev/null || { echo "WebKitWebDriver exited" >&2; exit 1; }
  sleep 0.05
done
exec node "$here/relay.mjs" "unix:$1" tcp:127.0.0.1:4444
