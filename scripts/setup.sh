#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those missing.
set -euo pipefail
packages=(g++ cmake ninja-build make pkg-config qt6-base-dev qt6-multimedia-dev qt6-tools-dev
  qt6-l10n-tools qt6-image-formats-plugins libgtest-dev libgmock-dev
  libbenchmark-dev libcli11-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev libicu-dev icu-devtools genisoimage xorriso libarchive-tools python3 python3-pycdlib openarena-data
  zip unzip p7zip-full clang libclang-rt-dev ccache libtomlplusplus-dev freedoom deutex)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
