#!/usr/bin/env bash
# Runs a command as root in a chroot whose `/` is not a mount point and whose enclosing
# mount is shared with a peer, as in a container-like build root. All of it is made in a
# private mount namespace of its own, so the machine sees none of it. Fails when the
# command fails, or when a mount made inside the chroot reached the peer (a /run or /proc
# of a LAN host) or a namespace of the LAN tests was left behind.
#
#   in_chroot.sh <dir to run in> <command...>
#
# Exits with 77 (skipped) when this machine's own `/` is not a mount point: the private
# mount namespace that keeps the chroot's mounts from the machine cannot be made there, and
# the LAN tests run without it already in the case this one builds.
set -euo pipefail
fail() { echo "in_chroot.sh: $*" >&2; exit 1; }
readonly SKIPPED=77
[[ $(id -u) == 0 ]] || fail "needs root"
if [[ ${1:-} != --private ]]; then
  if ! mountpoint -q /; then
    echo "in_chroot.sh: skipped: / is not a mount point on this machine, so its mounts cannot" \
      "be made private for a chroot of the test's own; the other LAN tests already run where" \
      "/ is a plain folder" >&2
    exit "$SKIPPED"
  fi
  top=$(mktemp -d /tmp/tvx-chroot.XXXXXX)
  peer=$(mktemp -d /tmp/tvx-peer.XXXXXX)
  status=0
  unshare --mount --propagation private "$0" --private "$top" "$peer" "$@" || status=$?
  rmdir "$top" "$peer"
  # Only a machine without a mount point at / skips; a command that ends with the same
  # number has failed.
  [[ $status != "$SKIPPED" ]] || status=1
  exit "$status"
fi
top=$2; peer=$3; dir=${4:?dir to run in}; shift 4

mount -t tmpfs tvx-chroot "$top"
root=$top/root
mkdir "$root"
for entry in /*; do
  name=${entry#/}
  if [[ -L $entry ]]; then
    cp -P "$entry" "$root/$name"
  elif [[ -d $entry ]]; then
    mkdir "$root/$name"
    # The machine's folders, except /run: the chroot's own is a plain folder, as in a
    # fresh build root. /tmp without what is mounted in it (this chroot).
    case $name in
      run) ;;
      tmp) mount --bind /tmp "$root/tmp" ;;
      *) mount --rbind "$entry" "$root/$name" ;;
    esac
  fi
done
# From here on, a mount made on the chroot's own folders reaches the peer.
mount --make-shared "$top"
mount --bind "$top" "$peer"

status=0
chroot "$root" /bin/bash -c 'cd "$1" && shift && exec "$@"' - "$dir" "$@" || status=$?

# A fresh tmpfs or proc (not a bind of the chroot's own folders) or a namespace file.
leaks=$(awk -v p="$peer/root/" '$5 ~ "^" p && (($9 == "tmpfs" && $4 == "/") || $9 == "proc" || $9 == "nsfs") { print $5, $9 }' \
  /proc/self/mountinfo)
[[ -z $leaks ]] || { echo "in_chroot.sh: mounts reached the enclosing mount's peer:" >&2; echo "$leaks" >&2; status=1; }
left=$(ls "$root/run/netns" 2>/dev/null | grep '^tvx' || true)
[[ -z $left ]] || { echo "in_chroot.sh: namespaces left behind: $left" >&2; status=1; }
exit "$status"
