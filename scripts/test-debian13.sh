#!/usr/bin/env bash
# Builds the project on Debian 13 (trixie) and runs its unit tests and its Wayland end-to-end
# cases there, against Debian 13's compositors (mutter 48, KWin 6.3, sway 1.10, weston 14) and
# portals. The Debian 13 root is made with debootstrap from Debian's packages (the list is
# install-deps.sh's for trixie, without the Windows and sanitizer tools) and kept in
# build/debian13/root; it is made again when that list changes. The source goes into the root
# read-only, the build tree is build/debian13/build/default. Needs root (chroot, mounts).
#
# usage: scripts/test-debian13.sh [--package]
#   --package  make the root, build there and make the Debian 13 package (the `package` target:
#              build/debian13/build/default/tandemo-helper_<version>+deb13_amd64.deb); no tests
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
package=false
[ "${1:-}" = "--package" ] && package=true

root="$repo/build/debian13/root"
tree="$repo/build/debian13/build"
mapfile -t packages < <(bash "$repo/scripts/install-deps.sh" --print --release trixie \
  --without windows --without sanitizers)
bash "$repo/scripts/debian-root.sh" trixie "$root" "${packages[@]}"

mkdir -p "$tree"
binds=(--bind "$repo:/src:ro" --bind "$tree:/src/build")
# The shared conformance data beside the checkout, where the tests look for it.
if [ -d "$repo/../shared/testdata" ]; then
  binds+=(--bind "$(realpath "$repo/../shared/testdata"):/shared/testdata:ro")
fi
jobs=$(nproc)
in_root() { bash "$repo/scripts/in-root.sh" "$root" "${binds[@]}" -- "$@"; }

in_root /bin/sh -c "cd /src && cmake --preset default > /src/build/configure.log 2>&1 ||
  { tail -40 /src/build/configure.log; exit 1; }; cmake --build --preset default -j $jobs"
if $package; then
  in_root cmake --build /src/build/default --target package
  exit 0
fi

# Cases that cannot pass on Debian 13 for a reason that is known: left out, and named with the
# reason in the last lines, so that they never count as passed.
withdrawn="mutter 48 keeps its remote-desktop session when PipeWire goes away (mutter 43 closed"
withdrawn+=" it), so the case's way of having the desktop end the session ends nothing there;"
withdrawn+=" mutter lets no client but the portal's backend stop the session, and GNOME's own"
withdrawn+=" Stop is gnome-shell's"
declare -A known=(
  [e2e_wayland_gnome_session_withdrawn]=$withdrawn
)
exclude=$(IFS='|'; echo "^(${!known[*]})\$")

status=0
in_root /bin/bash -o pipefail -c "cd /src && ctest --preset default -j $jobs -LE e2e &&
  ctest --preset default -j $jobs -R '^e2e_wayland_' -E '$exclude' --repeat until-pass:2 |
  tee /src/build/ctest-wayland.log" || status=$?

# What did not run, and why, for the test command's last lines (skipped cases print their own
# reason, "SKIP case: reason", which the test command collects).
for test in "${!known[@]}"; do
  echo "known failure, not run: $test: ${known[$test]}"
done > "$tree/not-passed.txt"
cat "$tree/not-passed.txt"
grep -hE '^SKIP ' "$tree/default/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
exit "$status"
