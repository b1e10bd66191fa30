#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on a Debian 12 machine.
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev git
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  # Linux backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libenchant-2-dev
  # the spelling dictionary the GUI tests check with (the .deb recommends one)
  hunspell-en-us
  # what the engine plays H.264 and AAC with and captures a camera and a microphone through
  # (the package depends on them too)
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  # Windows cross build and its tests
  mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 python3-pefile
  # GUI tests and the run command without a display
  xvfb openbox xdotool x11-utils xclip imagemagick dbus-x11 dbus-daemon at-spi2-core gir1.2-atspi-2.0
  python3-gi
  # the network-back test makes a network namespace of its own and routes in it
  iproute2 util-linux
  # the certificate tests make their certificates with it
  openssl
  # the media test makes its H.264 clip with a GStreamer pipeline; the capture tests build
  # a camera and a microphone of their own as a GStreamer plugin
  gstreamer1.0-tools libgstreamer1.0-dev
  # artwork and installers
  librsvg2-bin icnsutils msitools wixl lintian desktop-file-utils fakeroot dpkg-dev file
  gtk-update-icon-cache hicolor-icon-theme
)
# The page side needs Node.js and npm; a machine that has them from elsewhere keeps them.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f client/package-lock.json ]; then
  (cd client && npm ci --no-audit --no-fund)
fi
