#!/usr/bin/env bash
# Installs the list packages pinned by package-lock.json into backend/data/node_modules, once per lock:
# build folders configured side by side share the install, and a lock keeps them from racing.
set -euo pipefail
cd "$(dirname "$0")"
exec 9<package-lock.json
flock 9
if cmp -s package-lock.json node_modules/.brisel-installed-lock; then
  exit 0
fi
npm ci --ignore-scripts --no-audit --no-fund --omit=dev --loglevel=error
cp package-lock.json node_modules/.brisel-installed-lock
