#!/usr/bin/env bash
# Installs what building and testing need from Debian's packages (skips what is there already).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libsodium-dev libarchive-dev nlohmann-json3-dev libfmt-dev libasio-dev
  libbrotli-dev libpng-dev libgtest-dev libgmock-dev
  minisign caddy xdg-utils curl
  # the backend, brisel-server
  libboost-dev libsqlite3-dev libicu-dev libre2-dev libgumbo-dev libcmark-gfm-dev libcmark-gfm-extensions-dev wfrench wamerican
)
if [[ "${1:-}" == "--test" ]]; then
  # chromium: the browser the page's browser tests drive.
  packages+=(clang libclang-rt-14-dev hyperfine time chromium wrk sqlite3)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The build makes the page (web/) with Node.js 20.19 or later and npm; the machines come with them,
# Debian's packages otherwise (configuring the build says so when the Node.js found is too old).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
