#!/usr/bin/env bash
# Private networks for the LAN tests: mDNS is never sent from the machine's own network
# namespace, whose interfaces may reach a real network.
#
#   netns.sh up <tag>       two namespaces <tag>-a (10.231.0.1) and <tag>-b (10.231.0.2)
#                           joined by a veth pair; nothing else reaches them
#   netns.sh down <tag>     removes them
#   netns.sh run <ns> <hostname> -- <command...>
#                           runs the command inside <ns> as a host of its own: its own
#                           host name, mounts, process tree, system D-Bus and avahi-daemon.
#                           When the command ends, every process of that host ends with it.
#
# Needs root, iproute2, util-linux, dbus-daemon and avahi-daemon. Fails loudly otherwise.
set -euo pipefail

fail() { echo "netns.sh: $*" >&2; exit 1; }

case "${1:-}" in
  up)
    tag=${2:?tag}
    [[ $(id -u) == 0 ]] || fail "needs root to create network namespaces"
    command -v ip >/dev/null || fail "ip (iproute2) is not installed"
    ip netns add "$tag-a" || fail "cannot create network namespace $tag-a"
    ip netns add "$tag-b" || { ip netns del "$tag-a"; fail "cannot create network namespace $tag-b"; }
    # The pair is made inside the first namespace with its other end in the second: it is
    # never part of the machine's own namespace.
    ip -n "$tag-a" link add veth0 type veth peer name veth0 netns "$tag-b"
    ip -n "$tag-a" addr add 10.231.0.1/24 dev veth0
    ip -n "$tag-b" addr add 10.231.0.2/24 dev veth0
    for ns in "$tag-a" "$tag-b"; do
      ip -n "$ns" link set lo up
      ip -n "$ns" link set veth0 up
    done
    ;;
  down)
    tag=${2:?tag}
    ip netns del "$tag-a" 2>/dev/null || true
    ip netns del "$tag-b" 2>/dev/null || true
    ;;
  run)
    ns=${2:?namespace}; host=${3:?hostname}; [[ ${4:-} == -- ]] || fail "usage: run <ns> <hostname> -- <command...>"
    shift 4
    for tool in dbus-daemon avahi-daemon unshare; do
      command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    here=$(cd "$(dirname "$0")" && pwd)
    # A new mount, host-name and process namespace: /run is private (the bus and avahi
    # keep their sockets and pid files there), and the host's processes end with it.
    exec ip netns exec "$ns" unshare --mount --uts --pid --fork --kill-child --mount-proc \
      --propagation private "$here/netns.sh" inside "$host" "$@"
    ;;
  inside)
    host=${2:?hostname}; shift 2
    mount -t tmpfs tmpfs /run
    mkdir -p /run/dbus
    hostname "$host"
    dbus-daemon --system --fork >/dev/null
    conf=/run/avahi-daemon.conf
    cat >"$conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=veth0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
CONF
    avahi-daemon --no-chroot --no-rlimits -f "$conf" -D || fail "avahi-daemon did not start"
    for _ in $(seq 100); do
      avahi-daemon -c 2>/dev/null && break
      sleep 0.05
    done
    avahi-daemon -c || fail "avahi-daemon is not running"
    # Not exec: this shell is the namespace's first process, and its end ends them all.
    "$@" && status=0 || status=$?
    exit "$status"
    ;;
  *)
    fail "usage: netns.sh up|down <tag> | run <ns> <hostname> -- <command...>"
    ;;
esac
