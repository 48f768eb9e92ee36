#!/usr/bin/env bash
# Checks a Debian package of the program against the release it was built for: lintian of that
# release, then an install into a fresh root of that release (a minimal debootstrap root, kept
# in build/debian-roots and copied for each check, so each install starts from nothing but the
# base system) with apt resolving the package's dependencies from Debian's archive, and a start
# of the installed program there, on an Xvfb of its own, until its main window opens. Needs root.
#
# usage: scripts/check-package.sh PACKAGE.deb
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
package=$(realpath "${1:?usage: check-package.sh PACKAGE.deb}")
version=$(dpkg-deb --field "$package" Version)
case "$version" in
  *+deb12) release=bookworm ;;
  *+deb13) release=trixie ;;
  *) echo "check-package.sh: $package names no release (+deb12, +deb13): $version" >&2; exit 1 ;;
esac
here=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
name=$(basename "$package")

echo "== $name: lintian of Debian $release"
if [ "$release" = "$here" ]; then
  lintian --fail-on error,warning "$package"
else
  # The build root of that release holds its lintian (scripts/test-debian13.sh makes it).
  bash "$repo/scripts/in-root.sh" "$repo/build/debian13/root" \
    --bind "$(dirname "$package"):/packages:ro" -- lintian --fail-on error,warning "/packages/$name"
fi

echo "== $name: installed into a fresh Debian $release root and started there"
roots="$repo/build/debian-roots"
bash "$repo/scripts/debian-root.sh" --cache "$roots/$release.cache" "$release" "$roots/$release-base"
fresh=$(mktemp -d "$roots/$release-fresh.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
cp -a "$roots/$release-base/." "$fresh/"
mkdir -p "$roots/$release.cache/apt/partial"
# shellcheck disable=SC2016
bash "$repo/scripts/in-root.sh" "$fresh" --bind "$(dirname "$package"):/packages:ro" \
  --bind "$roots/$release.cache/apt:/var/cache/apt/archives" -- /bin/bash -euo pipefail -c '
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "/packages/$1" > /tmp/install.log 2>&1 ||
    { tail -30 /tmp/install.log; exit 1; }
  missing=$(ldd /usr/bin/tandemo-helper | grep "not found" || true)
  [ -z "$missing" ] || { echo "libraries not found: $missing"; exit 1; }
  # Only the package and its dependencies so far; the screen and the observer come now.
  apt-get install -y -qq --no-install-recommends xvfb xauth xdotool > /tmp/tools.log 2>&1 ||
    { tail -30 /tmp/tools.log; exit 1; }
  Xvfb :7 -screen 0 1280x800x24 -nolisten tcp > /tmp/xvfb.log 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do [ -S /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
  export DISPLAY=:7 HOME=/tmp/home TANDEMO_URL=http://127.0.0.1:9
  mkdir -p "$HOME"
  tandemo-helper > /tmp/helper.log 2>&1 &
  helper=$!
  status=0
  timeout 120 xdotool search --sync --name "^Tandemo$" > /dev/null || status=$?
  kill "$helper" "$xvfb" 2>/dev/null || true
  wait "$helper" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    echo "the installed program opened no main window:"; tail -20 /tmp/helper.log; exit 1
  fi
  echo "installed $(dpkg-query -W -f="\${Package} \${Version}" tandemo-helper) with" \
       "$(dpkg-query -W -f="\${Depends}" tandemo-helper | tr "," "\n" | wc -l) dependencies;" \
       "its main window opened"
' check "$name"
