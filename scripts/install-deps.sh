#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the shell need.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ca-certificates openssl
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libsimdjson-dev libicu-dev libbrotli-dev libgdk-pixbuf-2.0-dev
  libgtest-dev libgmock-dev librsvg2-bin librsvg2-common locales libx11-dev libxdamage-dev
  xvfb xauth x11-utils desktop-file-utils clang libclang-rt-14-dev xdotool imagemagick dbus dbus-x11 gnome-keyring libsecret-tools iproute2 python3
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
