#!/usr/bin/env bash
# Installs everything the project needs on Debian 12: build tools, libraries, the test
# display and WebDriver, Node.js, and the pinned npm packages. Safe to run again: it only
# installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  g++ cmake ninja-build pkg-config git clang-format clang libclang-rt-14-dev
  nlohmann-json3-dev libicu-dev libssl-dev libbrotli-dev zlib1g-dev libcurl4-openssl-dev
  libqrencode-dev libzxing-dev libzbar-dev libpng-dev qrencode zbar-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdotool x11-apps webkit2gtk-driver fonts-noto-cjk fonts-noto-color-emoji
  ca-certificates libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11 libglib2.0-bin
  libgcr-3-dev
  libavahi-client-dev avahi-daemon iproute2
  fuse3 libfuse3-dev
  dpkg-dev file desktop-file-utils appstream x11-utils
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, pinned by package-lock.json; reinstalled only when the lock changed.
if [ -f package-lock.json ]; then
  stamp=node_modules/.package-lock.sha256
  want=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund --legacy-peer-deps --loglevel=error
    echo "$want" > "$stamp"
  fi
fi
