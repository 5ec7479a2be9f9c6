#!/usr/bin/env bash
# Installs what building needs from Debian's packages, and with --test what the tests and benchmarks need
# too (skips what is there already).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libsodium-dev libarchive-dev nlohmann-json3-dev libfmt-dev libasio-dev
  libbrotli-dev libpng-dev
  caddy xdg-utils
  # the backend, brisel-server
  libboost-dev libsqlite3-dev libicu-dev libre2-dev libgumbo-dev libcmark-gfm-dev libcmark-gfm-extensions-dev wfrench wamerican
  libzip-dev libpugixml-dev libssl-dev libcbor-dev
  libpoppler-cpp-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-fra
)
if [[ "${1:-}" == "--test" ]]; then
  # minisign signs the test updates; chromium is the browser the page's browser tests drive.
  packages+=(libgtest-dev libgmock-dev minisign curl clang libclang-rt-14-dev hyperfine time chromium wrk sqlite3)
  # the PDF and office readers' fixtures are made, and their results and speed compared, with these
  packages+=(poppler-utils libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui pandoc tesseract-ocr)
  # the setup's litestream.yml is read back with a YAML reader
  packages+=(python3-yaml)
  # the setup's mail test sends through a real SMTP server (backend/tests/support/mail_sink.py)
  packages+=(python3-aiosmtpd)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The build makes the page (web/) and the backend's name lists with Node.js 18.19 or later and npm:
# Debian 12's nodejs (18.20) and npm are enough, installed here when either is missing
# (configuring the build says so when the Node.js found is too old).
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
# The setup's bucket test talks to a local S3 server that checks signatures (backend/tests/support/s3).
if [[ "${1:-}" == "--test" ]]; then
  (cd "$(dirname "$0")/../backend/tests/support/s3" &&
    { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; })
fi
