#!/usr/bin/env bash
# Private networks for the LAN tests: mDNS is never sent from the machine's own network
# namespace, whose interfaces may reach a real network.
#
#   netns.sh up <tag>       two namespaces <tag>-a (10.231.0.1) and <tag>-b (10.231.0.2)
#                           joined by a veth pair; nothing else reaches them. A failure half
#                           way removes what was made.
#   netns.sh down <tag>     ends every process still inside them and removes them
#   netns.sh run <ns> <hostname> -- <command...>
#                           runs the command inside <ns> as a host of its own: its own
#                           host name, mounts, process tree, system D-Bus and avahi-daemon.
#                           When the command ends, every process of that host ends with it.
#
# Namespaces are entered with nsenter, never `ip netns exec` or `ip -n`: those remount `/`,
# which fails where `/` is not a mount point (a chroot).
#
# Needs root, iproute2, util-linux, dbus-daemon and avahi-daemon. Fails loudly otherwise.
set -euo pipefail

fail() { echo "netns.sh: $*" >&2; exit 1; }
in_ns() { local ns=$1; shift; nsenter --net="/run/netns/$ns" "$@"; }

remove() {
  local tag=$1 ns pid
  for ns in "$tag-a" "$tag-b"; do
    [[ -e /run/netns/$ns ]] || continue
    # A namespace lives on while a process is inside; these are all the tests' own.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
}

case "${1:-}" in
  up)
    tag=${2:?tag}
    [[ $(id -u) == 0 ]] || fail "needs root to create network namespaces"
    for tool in ip nsenter mountpoint; do
      command -v "$tool" >/dev/null || fail "$tool (iproute2, util-linux) is not installed"
    done
    # Each host makes its mounts private before it mounts its own /run. In a chroot `/` is
    # no mount point and cannot be made private, so /run must be one: where it is a plain
    # folder, it becomes one bound to itself, as `ip netns add` does with /run/netns.
    if ! mountpoint -q / && ! mountpoint -q /run; then
      mount --rbind /run /run || fail "cannot make /run a mount point"
    fi
    trap 'remove "$tag"' EXIT
    ip netns add "$tag-a" || fail "cannot create network namespace $tag-a"
    ip netns add "$tag-b" || fail "cannot create network namespace $tag-b"
    # The pair is made inside the first namespace with its other end in the second: it is
    # never part of the machine's own namespace.
    in_ns "$tag-a" ip link add veth0 type veth peer name veth0 netns "$tag-b"
    in_ns "$tag-a" ip addr add 10.231.0.1/24 dev veth0
    in_ns "$tag-b" ip addr add 10.231.0.2/24 dev veth0
    for ns in "$tag-a" "$tag-b"; do
      in_ns "$ns" ip link set lo up
      in_ns "$ns" ip link set veth0 up
    done
    trap - EXIT
    ;;
  down)
    remove "${2:?tag}"
    ;;
  run)
    ns=${2:?namespace}; host=${3:?hostname}; [[ ${4:-} == -- ]] || fail "usage: run <ns> <hostname> -- <command...>"
    shift 4
    for tool in dbus-daemon avahi-daemon unshare nsenter; do
      command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    [[ -e /run/netns/$ns ]] || fail "no network namespace $ns"
    here=$(cd "$(dirname "$0")" && pwd)
    # A new mount, host-name and process namespace: /run is private (the bus and avahi
    # keep their sockets and pid files there), and the host's processes end with it.
    # The propagation is set inside, where `/` need not be a mount point.
    exec nsenter --net="/run/netns/$ns" unshare --mount --uts --pid --fork --kill-child --mount-proc \
      --propagation unchanged "$here/netns.sh" inside "$host" "$@"
    ;;
  inside)
    host=${2:?hostname}; shift 2
    # Nothing mounted here may reach the machine: the mount under /run is made private
    # first, `/` itself where it is a mount point.
    if mountpoint -q /; then
      mount --make-rprivate /
    else
      mountpoint -q /run || fail "neither / nor /run is a mount point (run netns.sh up first)"
      mount --make-rprivate /run
    fi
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
