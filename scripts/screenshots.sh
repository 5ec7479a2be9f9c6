#!/usr/bin/env bash
# Pictures of the workspace in English and French for the README (docs/screenshots/), taken in
# Debian's headless Chromium with the browser tests' stub backend.
set -euo pipefail
cd "$(dirname "$0")/../web"
[[ -d node_modules ]] || npm ci --no-audit --no-fund
BRISEL_E2E_BUILD=build-shots npx playwright test --config playwright.screenshots.config.ts
