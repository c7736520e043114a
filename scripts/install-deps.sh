#!/usr/bin/env bash
# Installs the Debian packages Pavonis needs to build and test; skips what is already there.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build make pkg-config
  zlib1g-dev libtiff-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  bison flex cpp
)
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
