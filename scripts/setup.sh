#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzz targets need,
# when they are missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config ccache
          qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev libgl-dev
          libsqlite3-dev sqlite3 libsodium-dev unicode-data tzdata
          libgtest-dev libgmock-dev libbenchmark-dev
          fontconfig fonts-dejavu-core breeze-icon-theme bc procps
          clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
