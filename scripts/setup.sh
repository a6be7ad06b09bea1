#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config libxcb1-dev libzip-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libreoffice-calc libreoffice-writer libreoffice-dev libreoffice-script-provider-python
  googletest libgtest-dev libgmock-dev
  xvfb xauth x11-utils xdotool fonts-liberation time
  clang-format
  python3 librsvg2-bin
  desktop-file-utils appstream man-db bash-completion dpkg-dev file lintian
  libgumbo-dev libmicrohttpd-dev libsystemd-dev libzip-dev libboost-dev libcurl4-openssl-dev curl
  systemd chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
