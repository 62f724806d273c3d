#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages, then the page's npm packages
# from the lock file. Does nothing that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  pkg-config cmake g++ make clang-format-14
  clang-14 libclang-rt-14-dev llvm-14
  libgtk-3-dev libx11-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libbrotli-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libayatana-appindicator3-1 libunity9
  xvfb xauth openbox xdotool x11-utils imagemagick
  dbus-daemon python3-dbus python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-atspi-2.0 at-spi2-core openssl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing Debian packages: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=frontend/node_modules/.deps-stamp
if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
  (cd frontend && npm ci --no-audit --no-fund)
  cp frontend/package-lock.json "$stamp"
fi
