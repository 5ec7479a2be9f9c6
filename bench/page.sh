#!/usr/bin/env bash
# The page's figures in Debian's headless Chromium: JavaScript and CSS of a first visit to "/"
# (gzip) against the 100 KB goal, and the median time from navigation to the sessions list
# against a static page holding the same list; then the viewer: a 1 MB document with 5,000
# entities rendered in review mode and switched to anonymized (median, and the time of each step).
#   bench/page.sh              (BENCH_RUNS=N changes the number of timed runs, default 15;
#                               BENCH_PART=page skips the viewer's step timings in a blank page)
set -euo pipefail
cd "$(dirname "$0")/../web"
[[ -d node_modules ]] || npm ci --no-audit --no-fund
BRISEL_E2E_BUILD=build-bench npx playwright test --config playwright.bench.config.ts
