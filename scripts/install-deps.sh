#!/usr/bin/env bash
# Installs the Debian packages Pavonis needs to build and test; skips what is already there.
#   --node   only what the renderer, the shader compiler and the inspector need, with their
#            tests (a render node or build server without GL, X11 or Qt)
#   --bench  everything, and the peer renderer library of the comparison benchmark
set -euo pipefail
# lumtrace, shadex, shadeinfo and libpavo, and their tests (binutils: nm for the layering
# check, objcopy and readelf for the version-section and install tests; pkg-config: the
# install test's C program).
PACKAGES=(
  g++ cmake ninja-build make pkg-config binutils
  zlib1g-dev libtiff-dev
  googletest libgtest-dev libgmock-dev
  bison flex cpp
)
if [ "${1:-}" != "--node" ]; then
  PACKAGES+=(
    libbenchmark-dev
    # GL windows and off-screen GL (framebuffer window, prevu)
    libglfw3-dev libgl1-mesa-dev libglu1-mesa-dev libegl-dev libegl1-mesa-dev
    # dialogs, message boxes, splash
    qt6-base-dev qt6-image-formats-plugins libx11-dev libxft-dev fonts-dejavu-core
    # headless window tests
    xvfb xauth xdotool imagemagick
    # fuzz targets
    clang
  )
fi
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
