#!/usr/bin/env bash
# Makes a root folder of a Debian release with debootstrap, from this machine's Debian mirror,
# with the given packages installed, and keeps it: a later run with the same release and package
# list does nothing, and a changed list makes the root again from the start. The root is made
# beside its final place and moved there only once complete, so an interrupted run leaves none.
# The downloaded packages are kept in CACHE (default: ROOT.cache) for the next time.
#
# usage: scripts/debian-root.sh [--cache CACHE] CODENAME ROOT [PACKAGE...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/apt-sources.sh"

cache=""
if [ "${1:-}" = "--cache" ]; then cache=$2; shift 2; fi
codename=${1:?usage: debian-root.sh [--cache CACHE] CODENAME ROOT [PACKAGE...]}
root=$(realpath -m "${2:?}")
shift 2
cache=$(realpath -m "${cache:-$root.cache}")
stamp_file=.tandemo-root
stamp=$(printf 'release %s\n' "$codename"; printf '%s\n' "$@" | sort -u)
if [ -f "$root/$stamp_file" ] && [ "$(cat "$root/$stamp_file")" = "$stamp" ]; then
  echo "Debian $codename root up to date: $root ($(du -sh "$root" | cut -f1))"
  exit 0
fi

mirror=$(debian_mirror)
started=$SECONDS
new="$root.new"
rm -rf "$new"
mkdir -p "$cache/debootstrap" "$cache/apt/partial"
echo "Making a Debian $codename root from $mirror in $root"
debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$codename" "$new" "$mirror" \
  > "$cache/debootstrap.log" 2>&1 || {
  tail -20 "$cache/debootstrap.log" >&2
  exit 1
}
# Nothing installed into the root starts a service on this machine.
printf '#!/bin/sh\nexit 101\n' > "$new/usr/sbin/policy-rc.d"
chmod 755 "$new/usr/sbin/policy-rc.d"
if (($#)); then
  "$here/in-root.sh" "$new" --bind "$cache/apt:/var/cache/apt/archives" \
    -- /bin/sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "$@" > /tmp/install.log 2>&1 || { tail -30 /tmp/install.log; exit 1; }' \
    install "$@"
fi
printf '%s\n' "$stamp" > "$new/$stamp_file"
rm -rf "$root"
mv "$new" "$root"
echo "Debian $codename root made in $((SECONDS - started)) s: $root ($(du -sh "$root" | cut -f1)," \
     "downloads kept in $cache: $(du -sh "$cache" | cut -f1))"
