#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  locales
  libicu-dev
  libssl-dev openssl
  rapidjson-dev
  libsqlite3-dev
  libcurl4-openssl-dev
  libexpat1-dev
  libh2o-evloop-dev
  libboost-dev libboost-system-dev libboost-thread-dev libboost-log-dev
  libboost-filesystem-dev libboost-date-time-dev libboost-iostreams-dev
  libboost-program-options-dev
  zlib1g-dev
  libcrypt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
