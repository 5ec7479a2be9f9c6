#!/usr/bin/env bash
# Builds brisel-desktop, assembles the bundle and runs it in the foreground (Ctrl+C or SIGTERM stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# No tests here: the product alone needs none of the test tools (scripts/test.sh turns them on).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target brisel-desktop brisel-ctl bundle
echo "Starting build/bundle/Brisel Server.app — try: build/brisel-ctl state"
exec "build/bundle/Brisel Server.app/Contents/MacOS/brisel-desktop"
