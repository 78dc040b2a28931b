#!/usr/bin/env bash
# Installs everything the project builds, tests and runs with (Debian, as root).
set -euo pipefail

packages=(
  cmake ninja-build g++ binutils clang llvm libclang-rt-dev pkg-config python3
  zlib1g-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  libpng-dev
  libcairo2-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev libxcb-cursor-dev
  libxcb-randr0-dev libxcb-xfixes0-dev
  libxcb-xtest0-dev xvfb xauth x11-xkb-utils libx11-data openbox
  sox sndfile-programs libsndfile1-dev
  locales
  juce-modules-source-data
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
