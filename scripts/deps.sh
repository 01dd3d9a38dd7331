#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop backend need.
# Does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libvorbis-dev libogg-dev
  libfreetype-dev libfontconfig-dev
  libgtk-3-dev libxext-dev libsdl2-dev libpixman-1-dev
  libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0
  fonts-ipafont-gothic fonts-ipafont-mincho
  locales
  xvfb xauth libxtst-dev openbox
  mutter xwayland dbus-daemon
  sway i3-wm weston grim libwayland-dev libxkbcommon-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
