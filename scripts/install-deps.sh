#!/usr/bin/env bash
# Installs the Debian packages Pavonis needs to build and test; skips what is already there.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build make pkg-config
  zlib1g-dev libtiff-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  bison flex cpp
  # GL windows and off-screen GL (framebuffer window, prevu)
  libglfw3-dev libgl1-mesa-dev libglu1-mesa-dev libegl-dev libegl1-mesa-dev
  # dialogs, message boxes, splash
  qt6-base-dev qt6-image-formats-plugins libx11-dev libxft-dev fonts-dejavu-core
  # headless window tests
  xvfb xauth xdotool imagemagick x11-utils
  # fuzz targets, version sections
  clang binutils
)
# The peer renderer library is only for the comparison benchmark (make bench).
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(libembree-dev)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
