#!/usr/bin/env bash
# Installs every Debian package the helper needs to build, run and test.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # fuzzing: clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer for their reports
  clang libclang-rt-14-dev llvm
  # portable libraries
  nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev libzip-dev libbrotli-dev brotli
  libidn2-dev libcpp-httplib-dev libssl-dev
  # desktop platform
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev libxext-dev libxtst-dev libxrandr-dev libxi-dev
  libnotify-dev libdbusmenu-glib-dev librsvg2-bin libgtk-layer-shell-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev nodejs
  xvfb xauth xdotool x11-utils x11-xserver-utils openbox dbus dbus-daemon dbus-x11
  libglib2.0-bin python3 python3-dbusmock python3-gi xdg-utils desktop-file-utils imagemagick minisign zip unzip openssl
  ca-certificates curl procps
  # a network namespace of its own for each end-to-end case: unshare (util-linux) and ip
  util-linux iproute2
  # Wayland end-to-end tests: compositors the tests start themselves (sway for the layer shell,
  # KWin with its shortcut service), and grim to read sway's screen
  weston xwayland sway grim kwin-wayland qtwayland5
  # focus-stealing prevention on X11 (KWin as the window manager), and a launcher's activation
  # token on Wayland (a small client built from the protocol's description)
  kwin-x11 libwayland-dev wayland-protocols
  # remote input through the desktop portal, tested on headless mutter (GNOME's portal, whose
  # dialog a test answers over the accessibility bus) and on KWin (KDE's portal); the portals'
  # screen-cast streams need PipeWire and its session manager
  mutter xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-kde pipewire wireplumber
  at-spi2-core gir1.2-atspi-2.0
  # a frame of headless mutter's screen, read from its screen-cast stream
  gstreamer1.0-pipewire gstreamer1.0-tools
  # the Windows build: mingw-w64 with posix threads, wine to run its tests, the tools that build
  # the Windows libraries from Debian's source packages (scripts/build-windows-deps.sh)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 autoconf automake libtool
  # Debian package and self-update: dependencies from the binary, the package checker, and the
  # authentication helper the installed program uses to run dpkg
  dpkg-dev lintian pkexec
  # the Windows installer (makensis); the WebView2 SDK comes from NuGet through the .NET SDK's
  # `dotnet restore`, which the project's machines carry
  nsis
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
