#!/usr/bin/env bash
# Runs a command inside a Debian root folder (one made by scripts/debian-root.sh) with chroot, in a
# mount namespace of its own: the root gets /proc, /sys and /dev, its own /run and /tmp, and the
# folders given with --bind, and every mount goes away with the command.
#
# usage: scripts/in-root.sh ROOT [--bind HOST_DIR:ROOT_DIR[:ro]]... [--env NAME=VALUE]...
#                            -- COMMAND...
set -euo pipefail
root=$(realpath "${1:?usage: in-root.sh ROOT [--bind HOST:DIR[:ro]]... [--env NAME=VALUE]... -- CMD}")
shift
binds=() envs=()
while (($#)) && [ "$1" != "--" ]; do
  case "$1" in
    --bind) binds+=("${2:?}"); shift 2 ;;
    --env) envs+=("${2:?}"); shift 2 ;;
    *) echo "in-root.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = "--" ] && shift
(($#)) || { echo "in-root.sh: no command" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "in-root.sh: chroot needs root" >&2; exit 1; }

# shellcheck disable=SC2016
exec unshare --mount --propagation private -- /bin/bash -euo pipefail -c '
  root=$1 nbinds=$2; shift 2
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  # The folders a booted Debian system makes in /tmp at start (systemd-tmpfiles): X servers and
  # compositors put their sockets there, and weston 14 crashes when its XWayland finds none.
  mkdir -m 1777 "$root/tmp/.X11-unix" "$root/tmp/.ICE-unix"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  for ((i = 0; i < nbinds; i++)); do
    IFS=: read -r host inside mode <<<"$1"; shift
    mkdir -p "$root$inside"
    mount --bind "$host" "$root$inside"
    if [ "$mode" = ro ]; then mount -o remount,bind,ro "$root$inside"; fi
  done
  # What is left: the --env assignments, then the command, both for env.
  exec chroot "$root" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" "$@"
' in-root "$root" "${#binds[@]}" "${binds[@]}" "${envs[@]}" "$@"
