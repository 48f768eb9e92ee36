#!/usr/bin/env bash
# Installs every Debian package the helper needs to build, run and test, on Debian 12 (bookworm)
# or Debian 13 (trixie); where the two releases name a package differently, each gets its own.
# Safe to run again: apt-get skips what is already installed.
#
# usage: scripts/install-deps.sh [--print] [--release CODENAME] [--without GROUP]...
#
#   --print             print the package list, one a line, and install nothing
#   --release CODENAME  the list for that release (default: the running system's)
#   --without GROUP     leave out a group the caller does not need: "windows" (the cross build,
#                       wine, the installer tools) or "sanitizers" (clang and its runtimes)
set -euo pipefail

print=false release="" without=()
while (($#)); do
  case "$1" in
    --print) print=true; shift ;;
    --release) release="${2:?}"; shift 2 ;;
    --without) without+=("${2:?}"); shift 2 ;;
    *) sed -n '5,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
if [ -z "$release" ]; then
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
fi
wanted() { [[ " ${without[*]} " != *" $1 "* ]]; }

case "$release" in
  bookworm)
    clang_runtime=libclang-rt-14-dev
    # KWin 5 is a Qt 5 program. The description of wlroots' virtual pointer comes with the Rust
    # bindings' sources (Debian 12 ships none of its virtual keyboard: the project has a copy).
    release_packages=(qtwayland5 librust-wayland-protocols-dev)
    ;;
  trixie)
    clang_runtime=libclang-rt-19-dev
    # KWin 6 is a Qt 6 program; its screen-cast and input (EIS) plugins are in kwin-common, and
    # the KDE portal's dialogs come with plasma-workspace. GNOME's global-shortcut provider is
    # gnome-shell with gnome-control-center; sway's portal is the wlr one. libei (not in Debian
    # 12) carries remote input to the compositor through the portal's ConnectToEIS; libeis, its
    # server side, stands in for the compositor in the tests. The descriptions of wlroots' virtual
    # pointer and keyboard come with the Rust bindings' sources.
    release_packages=(qt6-wayland kwin-common plasma-workspace xdg-desktop-portal-wlr gnome-shell
                      gnome-control-center libei-dev libeis-dev librust-wayland-protocols-wlr-dev
                      librust-wayland-protocols-misc-dev)
    ;;
  *)
    echo "install-deps.sh: Debian 12 (bookworm) and Debian 13 (trixie) are supported;" \
         "this system is '${release:-unknown}'" >&2
    exit 1
    ;;
esac

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # portable libraries
  nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libzip-dev libbrotli-dev brotli
  libidn2-dev libcpp-httplib-dev libssl-dev
  # desktop platform
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev libxext-dev libxtst-dev libxrandr-dev libxi-dev
  libnotify-dev libdbusmenu-glib-dev librsvg2-bin libgtk-layer-shell-dev libxkbcommon-dev
  libwayland-bin
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev nodejs
  xvfb xauth xdotool x11-utils x11-xserver-utils openbox dbus dbus-daemon dbus-x11
  libglib2.0-bin python3 python3-dbusmock python3-gi xdg-utils desktop-file-utils imagemagick minisign zip unzip openssl
  ca-certificates curl procps
  # a network namespace of its own for each end-to-end case: unshare (util-linux) and ip
  util-linux iproute2
  # Wayland end-to-end tests: compositors the tests start themselves (sway for the layer shell,
  # KWin with its shortcut service), grim to read sway's screen, and wtype to type into sway
  weston xwayland sway grim kwin-wayland wtype
  # focus-stealing prevention on X11 (KWin as the window manager), and a launcher's activation
  # token on Wayland (a small client built from the protocol's description)
  kwin-x11 libwayland-dev wayland-protocols
  # remote input through the desktop portal, tested on headless mutter (GNOME's portal, whose
  # dialog a test answers over the accessibility bus) and on KWin (KDE's portal); the portals'
  # screen-cast streams need PipeWire and its session manager
  mutter xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-kde pipewire wireplumber
  at-spi2-core gir1.2-atspi-2.0
  # a frame of headless mutter's screen, read from its screen-cast stream (videoconvert is one of
  # the base plug-ins)
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
  # Debian package and self-update: dependencies from the binary, the package checker, and the
  # authentication helper the installed program uses to run dpkg; debootstrap makes the roots
  # that the other release's package is built in and each package is tried in
  dpkg-dev lintian pkexec debootstrap
  "${release_packages[@]}"
)
if wanted sanitizers; then
  # fuzzing: clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer for their reports
  packages+=(clang "$clang_runtime" llvm)
fi
if wanted windows; then
  # the Windows build: mingw-w64 with posix threads, wine to run its tests, the tools that build
  # the Windows libraries from Debian's source packages (scripts/build-windows-deps.sh), and the
  # Windows installer (makensis). The WebView2 SDK comes from NuGet (cmake/WebView2Sdk.cmake).
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
             libz-mingw-w64-dev wine wine64 autoconf automake libtool nsis)
fi

if $print; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "install-deps.sh: ${#missing[@]} packages are missing and installing them needs root;" \
           "run this as root or install sudo: ${missing[*]}" >&2
      exit 1
    fi
    echo "install-deps.sh: installing ${#missing[@]} packages with sudo (this is not root):" \
         "${missing[*]}" >&2
    SUDO=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
