#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all of them
# are present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev b3sum qemu-user
  # base, records, settings
  libsodium-dev libxxhash-dev nlohmann-json3-dev libfmt-dev
  # window, GPU
  libsdl2-dev libvulkan-dev mesa-vulkan-drivers glslc vulkan-validationlayers vulkan-tools
  libegl-dev libgl-dev libegl1-mesa-dev
  # vector raster and text
  libcairo2-dev libpng-dev libfontconfig-dev fontconfig libfreetype-dev libharfbuzz-dev libharfbuzz-bin libicu-dev
  fonts-inter fonts-dejavu-core fonts-liberation2 fonts-symbola
  fonts-noto-color-emoji
  # accessibility
  libatk1.0-dev libatk-bridge2.0-dev libatspi2.0-dev dbus dbus-x11 at-spi2-core
  # display for tests and screenshots
  xvfb xauth x11-utils x11-apps imagemagick
  xdotool
  xclip
  # a window manager that resizes windows as they appear, for the window tests
  openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
