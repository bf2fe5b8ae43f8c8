#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the screenshots and
# the fuzz targets (clang with its libFuzzer runtime) need.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqwt-qt5-dev
  libcereal-dev libtinyxml2-dev libtomcrypt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick
  clang libclang-rt-14-dev
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
